#pragma once

/*  The files compiled into the program: the Lato typefaces, the two manuals
    and the audio-settings logo, reached by name as read-only byte blocks that
    live as long as the process. Safe to call from any thread.
*/
namespace vn
{
    /** Returns the bytes of the embedded resource with exactly this name
        ("LatoRegular_ttf", "LatoBold_ttf", "AmprivaManual_pdf",
        "VantreloManualWindows_pdf", "ASIOCompatibleLogo_png") and stores their count
        in sizeInBytes. An unknown, empty or null name returns nullptr and
        stores 0.
    */
    const char* getNamedResource (const char* name, int& sizeInBytes) noexcept;

    /** One embedded resource: its name for getNamedResource, and the name of
        the file it was made from ("Ampriva-Manual.pdf"). */
    struct ResourceInfo
    {
        const char* name = nullptr;
        const char* originalFileName = nullptr;
    };

    /** How many resources are embedded; getResourceInfo (0 .. n - 1) lists
        them in the order they were embedded. */
    int getNumResources() noexcept;

    /** The resource at that index; both texts null outside the list. */
    ResourceInfo getResourceInfo (int index) noexcept;
}
