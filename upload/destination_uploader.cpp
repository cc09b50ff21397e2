#include "upload/destination_uploader.h"

#include <utility>

#include "http/http_request.h"
#include "upload/custom_upload.h"
#include "upload/s3_upload.h"

namespace velmora {

PictureUploader UploaderFor(Destination destination, UploadLimits limits) {
  return PictureUploader::Call([destination = std::move(destination), limits](
                                   const OutgoingPicture& picture, const SendProgress& progress,
                                   const StillWanted& stillWanted) {
    UploadOutcome outcome;
    switch (destination.kind) {
      case DestinationKind::Builtin: {
        UploadEndpoint endpoint = EndpointFromEnvironment();
        endpoint.limits = limits;
        outcome = UploadWithOutcome(picture.bytes, endpoint, nullptr, progress, stillWanted);
        break;
      }
      case DestinationKind::Custom:
        outcome = UploadToCustom(destination.custom, picture, limits, progress, stillWanted);
        break;
      case DestinationKind::S3:
        outcome = UploadToS3(destination, picture, limits, progress, stillWanted);
        break;
    }
    outcome.destination = Text(destination.name);
    return outcome;
  });
}

PictureUploader UploaderOfCurrentDestination() {
  return PictureUploader::Call([](const OutgoingPicture& picture, const SendProgress& progress,
                                  const StillWanted& stillWanted) {
    const DestinationsLoad load = LoadDefaultDestinations();
    if (!load.error.empty()) {
      UploadOutcome outcome;
      outcome.failure = UploadFailure::Internal;
      outcome.detail = load.error;
      return outcome;
    }
    return UploaderFor(load.set.Current())(picture, progress, stillWanted);
  });
}

Deletion DeleteUpload(const Destination& destination, const Text& deletion,
                      const UploadLimits& limits) {
  Deletion result;
  if (deletion.empty()) {
    result.problem = "the upload left no way to delete it";
    return result;
  }
  switch (destination.kind) {
    case DestinationKind::Custom:
      result.step = Deletion::Step::OpenInBrowser;
      result.url = deletion.str();
      return result;
    case DestinationKind::S3:
      result.problem = DeleteFromS3(destination.s3, deletion.str(), limits);
      break;
    case DestinationKind::Builtin: {
      HttpExchange exchange;
      exchange.verb = "DELETE";
      exchange.noRedirect = true;
      exchange.replyLimit = limits.replyBytes;
      exchange.replyDeadlineSeconds = limits.replySeconds;
      // The deletion URL carries its own key: the upload token is not sent
      // to wherever a reply pointed.
      if (!deletion.view().starts_with("http://") && !deletion.view().starts_with("https://")) {
        result.problem = "the deletion link is not an http or https URL";
        break;
      }
      exchange.authorityFile = EndpointFromEnvironment().caFile;
      HttpRequest(deletion, 0, exchange);
      if (exchange.failure.code != 0) {
        result.problem = exchange.failure.message;
      } else if (exchange.status < 200 || exchange.status >= 300) {
        result.problem = "the host answered HTTP " + std::to_string(exchange.status);
      }
      break;
    }
  }
  result.step = result.problem.empty() ? Deletion::Step::Deleted : Deletion::Step::Failed;
  return result;
}

}  // namespace velmora
