#include "upload/host_setting.h"

#include "upload/line_escape.h"

namespace velmora {

namespace {

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// How a byte that does not belong is named in a message.
std::string Quoted(char c) {
  if (c == ' ') return "a space";
  return "'" + EscapedForLine(std::string_view(&c, 1)) + "'";
}

std::string PortProblem(std::string_view port) {
  if (port.empty()) return "the port after ':' is missing";
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) {
    return "the port must be a number from 1 to 65535, not " + EscapedForLine(port);
  }
  const int number = std::stoi(std::string(port));
  if (number < 1 || number > 65535) {
    return "the port must be a number from 1 to 65535, not " + std::string(port);
  }
  return {};
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "the host name is missing";
  for (const char c : name) {
    if (c == '/') return "a path has no place in it (" + Quoted(c) + ")";
    if (c == '@') return "a user name has no place in it (" + Quoted(c) + ")";
    if (!IsNameByte(c)) {
      return "a host name holds only letters, digits, '-', '.' and '_', not " + Quoted(c);
    }
  }
  if (name.front() == '.' || name.find("..") != std::string_view::npos) {
    return "a host name has no empty part between dots";
  }
  return {};
}

}  // namespace

std::string HostSettingProblem(std::string_view value) {
  if (value.empty()) return "it is empty";
  if (value.find("://") != std::string_view::npos) return "it takes no scheme, only host[:port]";
  std::string_view rest;
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return "the IPv6 address has no closing ']'";
    const std::string_view address = value.substr(1, close - 1);
    if (address.find(':') == std::string_view::npos) return "the brackets hold no IPv6 address";
    for (const char c : address) {
      if (!IsIpv6Byte(c)) return "an IPv6 address holds no " + Quoted(c);
    }
    rest = value.substr(close + 1);
  } else {
    const std::size_t colon = value.find(':');
    if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos) {
      return "an IPv6 address must be written in brackets, [address]:port";
    }
    std::string problem = NameProblem(value.substr(0, colon));
    if (!problem.empty()) return problem;
    rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
  }
  if (rest.empty()) return {};
  if (rest.front() != ':') return "only ':' and a port may follow the IPv6 address";
  return PortProblem(rest.substr(1));
}

}  // namespace velmora
