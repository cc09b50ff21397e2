#include "upload/reply_xml_path.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <vector>

namespace velmora {

namespace {

constexpr std::size_t kMaxSteps = 64;
// A reply is capped in size already; a bound on nodes keeps a document of
// millions of empty elements from costing more than a reply should.
constexpr std::size_t kMaxNodes = 200000;

struct Node {
  bool isText = false;
  std::string name;  // element name as written, or the text
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t parent = 0;
  std::vector<std::size_t> children;
};

// Node 0 is the document; the others follow in document order.
struct Document {
  std::vector<Node> nodes{Node{}};
  std::size_t current = 0;
  bool tooLarge = false;
};

struct ExpatDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ExpatDeleter>;

bool AddNode(Document& document, Node node) {
  if (document.nodes.size() >= kMaxNodes) {
    document.tooLarge = true;
    return false;
  }
  node.parent = document.current;
  document.nodes[document.current].children.push_back(document.nodes.size());
  document.nodes.push_back(std::move(node));
  return true;
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto& document = *static_cast<Document*>(user);
  Node node;
  node.name = name;
  for (std::size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    node.attributes.emplace_back(attributes[i], attributes[i + 1]);
  }
  if (AddNode(document, std::move(node))) document.current = document.nodes.size() - 1;
}

void XMLCALL OnEnd(void* user, const XML_Char*) {
  auto& document = *static_cast<Document*>(user);
  if (!document.tooLarge) document.current = document.nodes[document.current].parent;
}

void XMLCALL OnText(void* user, const XML_Char* text, int length) {
  auto& document = *static_cast<Document*>(user);
  if (document.tooLarge) return;
  Node& parent = document.nodes[document.current];
  // Expat hands text over in pieces; one text node per run, as XPath sees it.
  if (!parent.children.empty() && document.nodes[parent.children.back()].isText) {
    document.nodes[parent.children.back()].name.append(text, static_cast<std::size_t>(length));
    return;
  }
  Node node;
  node.isText = true;
  node.name.assign(text, static_cast<std::size_t>(length));
  AddNode(document, std::move(node));
}

// A DTD's internal subset could declare entities; no reply needs one.
void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Document*>(user)->tooLarge = true;
}

std::optional<Document> ParseXml(std::string_view xml) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  ExpatParser parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::nullopt;
  Document document;
  XML_SetUserData(parser.get(), &document);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status =
      XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  if (status != XML_STATUS_OK || document.tooLarge) return std::nullopt;
  return document;
}

enum class Test { Element, Any, Text, Attribute };

struct Step {
  bool descendants = false;  // written after //
  Test test = Test::Element;
  std::string name;
  std::size_t position = 0;  // 0: all
};

struct ParsedPath {
  std::vector<Step> steps;
  std::string problem;
};

bool IsNameChar(char c) {
  return c != '/' && c != '[' && c != ']' && c != '@' && c != '(' && c != ')' && c != ' ' &&
         c != '*';
}

ParsedPath ParsePath(std::string_view path) {
  ParsedPath parsed;
  std::size_t at = 0;
  bool first = true;
  while (at < path.size() || first) {
    Step step;
    if (path.substr(at).starts_with("//")) {
      step.descendants = true;
      at += 2;
    } else if (path.substr(at).starts_with("/")) {
      at += 1;
    } else if (!first) {
      parsed.problem = std::string("unexpected ") + path[at] + " in the XPath";
      return parsed;
    }
    first = false;
    if (parsed.steps.size() == kMaxSteps) {
      parsed.problem = "the XPath has more than " + std::to_string(kMaxSteps) + " steps";
      return parsed;
    }
    if (!parsed.steps.empty() && parsed.steps.back().test != Test::Element &&
        parsed.steps.back().test != Test::Any) {
      parsed.problem = "text() and @attribute can only end the XPath";
      return parsed;
    }
    const std::string_view rest = path.substr(at);
    if (rest.starts_with("text()")) {
      step.test = Test::Text;
      at += 6;
    } else if (rest.starts_with("*")) {
      step.test = Test::Any;
      at += 1;
    } else {
      if (rest.starts_with("@")) {
        step.test = Test::Attribute;
        ++at;
      }
      while (at < path.size() && IsNameChar(path[at])) step.name += path[at++];
      if (step.name.empty()) {
        parsed.problem = at < path.size() ? std::string("unexpected ") + path[at] + " in the XPath"
                                          : std::string("the XPath ends without a name");
        return parsed;
      }
    }
    if (at < path.size() && path[at] == '[') {
      const std::size_t close = path.find(']', at);
      const std::string_view digits = close == std::string_view::npos
                                          ? std::string_view()
                                          : path.substr(at + 1, close - at - 1);
      std::size_t position = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), position);
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
          position == 0) {
        parsed.problem = "only a position from 1 may stand in [] in the XPath";
        return parsed;
      }
      if (step.test == Test::Attribute) {
        parsed.problem = "an attribute takes no position in the XPath";
        return parsed;
      }
      step.position = position;
      at = close + 1;
    }
    parsed.steps.push_back(std::move(step));
  }
  return parsed;
}

bool NameMatches(const std::string& written, const std::string& wanted) {
  if (written == wanted) return true;
  // A step without a prefix matches an element of any namespace prefix.
  if (wanted.find(':') != std::string::npos) return false;
  const std::size_t colon = written.rfind(':');
  return colon != std::string::npos && written.compare(colon + 1, std::string::npos, wanted) == 0;
}

// The node itself and all inside it, in document order.
void AddSelfAndDescendants(const Document& document, std::size_t node,
                           std::vector<std::size_t>& out) {
  std::vector<std::size_t> stack{node};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    if (document.nodes[at].isText) continue;
    out.push_back(at);
    const auto& children = document.nodes[at].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

std::string StringValue(const Document& document, std::size_t node) {
  if (document.nodes[node].isText) return document.nodes[node].name;
  std::string value;
  std::vector<std::size_t> stack{node};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    if (document.nodes[at].isText) {
      value += document.nodes[at].name;
      continue;
    }
    const auto& children = document.nodes[at].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return value;
}

}  // namespace

std::optional<std::string> XmlPathProblem(std::string_view path) {
  ParsedPath parsed = ParsePath(path);
  if (!parsed.problem.empty()) return parsed.problem;
  return std::nullopt;
}

std::optional<std::string> XmlPathValue(std::string_view xml, std::string_view path) {
  const ParsedPath parsed = ParsePath(path);
  if (!parsed.problem.empty()) return std::nullopt;
  const std::optional<Document> document = ParseXml(xml);
  if (!document) return std::nullopt;

  std::vector<std::size_t> context{0};
  for (const Step& step : parsed.steps) {
    std::vector<std::size_t> parents;
    if (step.descendants) {
      for (const std::size_t node : context) AddSelfAndDescendants(*document, node, parents);
      std::sort(parents.begin(), parents.end());
      parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    } else {
      parents = context;
    }
    if (step.test == Test::Attribute) {
      for (const std::size_t node : parents) {
        for (const auto& [name, value] : document->nodes[node].attributes) {
          if (NameMatches(name, step.name)) return value;
        }
      }
      return std::nullopt;
    }
    std::vector<std::size_t> selected;
    for (const std::size_t parent : parents) {
      std::size_t position = 0;
      for (const std::size_t child : document->nodes[parent].children) {
        const Node& node = document->nodes[child];
        const bool matches = step.test == Test::Text ? node.isText
                             : step.test == Test::Any
                                 ? !node.isText
                                 : !node.isText && NameMatches(node.name, step.name);
        if (!matches) continue;
        ++position;
        if (step.position == 0 || position == step.position) selected.push_back(child);
      }
    }
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    context = std::move(selected);
    if (context.empty()) return std::nullopt;
  }
  if (context.empty() || context.front() == 0) return std::nullopt;
  return StringValue(*document, context.front());
}

}  // namespace velmora
