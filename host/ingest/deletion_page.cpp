#include "host/ingest/deletion_page.h"

namespace velmora::host {

namespace {

// Nothing may load; the form may post only to this origin; no page may
// frame this one (a button under someone else's overlay).
constexpr const char* kPolicy =
    "default-src 'none'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// The texts put into pages are identifiers, keys and our own words, but
// they are escaped all the same.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Reply Page(int status, const std::string& title, const std::string& body) {
  Reply reply;
  reply.status = status;
  reply.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Security-Policy", kPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      // The link holds the key: no page it leads to may learn it.
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  reply.body =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
      "<meta name=\"robots\" content=\"noindex\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
      Escaped(title) + "</title></head>\n<body>\n<h1>" + Escaped(title) + "</h1>\n" + body +
      "</body>\n</html>\n";
  return reply;
}

}  // namespace

Reply DeletionQuestionPage(const std::string& pictureId, const std::string& key) {
  // The form posts to this same link: the query in `action` replaces the
  // page's own, and the path stays as the browser reached it (through a
  // proxy's prefix too).
  return Page(200, "Delete this upload?",
              "<p>Picture <code>" + Escaped(pictureId) +
                  "</code>. Once its last upload is deleted, the picture is no longer "
                  "served.</p>\n<form method=\"post\" action=\"?key=" +
                  Escaped(key) + "\"><button type=\"submit\">Delete</button></form>\n");
}

Reply DeletionDonePage(const std::string& pictureId) {
  return Page(200, "Deleted",
              "<p>The upload of <code>" + Escaped(pictureId) + "</code> is deleted.</p>\n");
}

Reply DeletionRefusalPage(int status, const std::string& message) {
  return Page(status, "Nothing deleted", "<p>" + Escaped(message) + "</p>\n");
}

}  // namespace velmora::host
