#pragma once

#include <functional>

#include "upload/upload_batch.h"

namespace velmora {

// An uploader that hands `upload` the picture without its metadata
// (StripMetadata: Exif with GPS and camera, XMP, IPTC, comments, text
// chunks), while `wanted` says so when each picture goes. The bytes lent
// are never written to, so the file on disk stays as it is; what is posted
// (and so what the link and its preview show) is the stripped copy. A
// picture with nothing to remove, or of a format that carries none of it
// here (BMP, WebP, ICO, PCX), goes as it is. A JPEG, PNG or GIF whose
// structure cannot be followed is not posted at all (MetadataNotRemoved):
// what it holds cannot be told apart, and the user asked that none of it
// leave the machine.
PictureUploader StrippingUploader(PictureUploader upload, std::function<bool()> wanted = {});

}  // namespace velmora
