#pragma once

// Setting unreadable files aside is an app service now, shared with the
// log's run markers; documents keep their include.
#include "app/SetAside.h"
