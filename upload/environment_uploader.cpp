#include "upload/environment_uploader.h"

#include "upload/destination_uploader.h"

namespace velmora {

PictureUploader UploaderFromEnvironment() { return UploaderOfCurrentDestination(); }

}  // namespace velmora
