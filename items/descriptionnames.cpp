#include "items/descriptionnames.h"

// One translation unit in this order, so they are built in it and destroyed
// in reverse.
const p2p::QName QN_FILE("", "file");
const p2p::QName QN_TITLE("", "title");
const p2p::QName QN_FILE_SIZE("", "size");
const p2p::QName QN_IMAGE("", "image");
const p2p::QName QN_WIDTH("", "width");
const p2p::QName QN_HEIGHT("", "height");
const p2p::QName QN_IMAGE_SIZE("", "size");
const p2p::QName QN_TEXT(NS_DROMLET, "text");
const p2p::QName QN_URL(NS_DROMLET, "url");
