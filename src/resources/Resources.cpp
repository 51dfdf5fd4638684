#include "resources/Resources.h"

#include <VantreloBinaryData.h>
#include <cstring>

namespace vn
{
const char* getNamedResource (const char* name, int& sizeInBytes) noexcept
{
    sizeInBytes = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

    // The generated lookup matches on a hash of the name only; check the
    // name itself so that a colliding name can never return another block.
    for (int i = 0; i < VantreloBinaryData::namedResourceListSize; ++i)
        if (std::strcmp (VantreloBinaryData::namedResourceList[i], name) == 0)
            return VantreloBinaryData::getNamedResource (name, sizeInBytes);

    return nullptr;
}

int getNumResources() noexcept
{
    return VantreloBinaryData::namedResourceListSize;
}

ResourceInfo getResourceInfo (int index) noexcept
{
    if (index < 0 || index >= VantreloBinaryData::namedResourceListSize)
        return {};
    return { VantreloBinaryData::namedResourceList[index], VantreloBinaryData::originalFilenames[index] };
}
}
