#pragma once
// The image list of the remote folder tree.
class wxImageList;

enum EBrowserImage {
    BROWSER_IMAGE_ROOT = 0,
    BROWSER_IMAGE_FOLDER = 1,
    BROWSER_IMAGE_FOLDER_SELECTED = 2,
    BROWSER_IMAGE_LINK = 3,
    BROWSER_IMAGE_LINK_SELECTED = 4,
    BROWSER_IMAGE_LOCKED = 5,
};

// A new list of the six images, 17 x 14 pixels, in the order above.
wxImageList* CreateBrowserImageList();
