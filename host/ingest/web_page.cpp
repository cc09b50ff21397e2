#include "host/ingest/web_page.h"

#include <array>

#include "host/ingest/web_files.h"

namespace velmora::host {

namespace {

struct Route {
  std::string_view path;
  std::string_view file;
  std::string_view type;
};

constexpr std::array<Route, 3> kRoutes{{
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/web/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/web/app.css", "app.css", "text/css; charset=utf-8"},
}};

const Route* RouteOf(std::string_view path) {
  for (const Route& route : kRoutes)
    if (route.path == path) return &route;
  return nullptr;
}

std::string_view FileText(std::string_view name) {
  for (const WebFile& file : WebFiles())
    if (file.name == name) return file.text;
  return {};
}

bool OriginCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::string> LinkOrigin(std::string_view link) {
  std::string_view rest;
  std::string scheme;
  if (link.starts_with("https://")) {
    scheme = "https://";
  } else if (link.starts_with("http://")) {
    scheme = "http://";
  } else {
    return std::nullopt;
  }
  rest = link.substr(scheme.size());
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return std::nullopt;
  for (const char c : host)
    if (!OriginCharacter(c)) return std::nullopt;
  return scheme + std::string(host);
}

bool WebPage::Handles(std::string_view path) { return RouteOf(path) != nullptr; }

std::string WebPage::policy() const {
  std::string pictures = "'self'";
  if (const std::optional<std::string> origin = LinkOrigin(pictureBase_)) {
    pictures += " " + *origin;
  }
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src " + pictures +
         "; connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

Reply WebPage::answer(const RequestHead& head) const {
  Reply reply;
  const Route* route = RouteOf(head.path());
  reply.headers = {
      {"Content-Type", std::string(route->type)},
      {"Content-Security-Policy", policy()},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      // Deletion links the page shows carry their keys; no other site
      // learns them from a click.
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  };
  reply.body = std::string(FileText(route->file));
  reply.headOnly = head.method == "HEAD";
  return reply;
}

}  // namespace velmora::host
