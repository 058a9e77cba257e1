#include "platform/JsonReader.h"

#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DocumentReadError.h"

namespace {

// Deeper documents are refused while parsing, so neither building nor
// destroying the tree (both recursive) can exhaust the stack.
constexpr std::size_t kMaxDepth = 64;

using Json = nlohmann::json;

// One value of the document. Scalars keep the text XText gives for them;
// object members keep their document order (a repeated key: the last wins).
struct Node {
  enum class Kind { Scalar, Object, Array };
  Kind kind = Kind::Scalar;
  std::string text;
  std::vector<std::pair<std::string, Node>> children;

  // Declared, not implicit: otherwise clang (with libstdc++ 12) needs the
  // destructor of `children`, and so a complete Node, while Node is still
  // being defined, and refuses the file.
  Node() = default;
  Node(Node&&) = default;
  Node& operator=(Node&&) = default;
  ~Node();

  const Node* Member(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (it->first == key) return &it->second;
    return nullptr;
  }
};

Node::~Node() = default;

// Builds the Node tree from nlohmann's SAX events, keeping numbers as written.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(Node& root) : root_(root) {}

  bool null() override { return Scalar("null"); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
  // Non-negative integers arrive here; "-0" is the only way to get a zero below.
  bool number_integer(number_integer_t value) override {
    return Scalar(value == 0 ? "-0" : std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& written) override { return Scalar(written); }
  bool string(string_t& value) override { return Scalar("\"" + value + "\""); }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& name) override {
    key_ = name;
    return true;
  }
  bool start_object(std::size_t) override { return Open(Node::Kind::Object); }
  bool start_array(std::size_t) override { return Open(Node::Kind::Array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // The library's own message stays here: callers get the reason as a value.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (!problem_) problem_ = DocumentProblem::NotJson;
    return false;
  }

  DocumentProblem Problem() const { return problem_.value_or(DocumentProblem::NotJson); }

 private:
  Node& Add() {
    if (open_.empty()) return root_;
    Node& parent = *open_.back();
    parent.children.emplace_back(parent.kind == Node::Kind::Object ? key_ : std::string(), Node{});
    return parent.children.back().second;
  }
  bool Scalar(std::string text) {
    Add().text = std::move(text);
    return true;
  }
  bool Open(Node::Kind kind) {
    if (open_.size() >= kMaxDepth) {
      problem_ = DocumentProblem::TooDeep;
      return false;
    }
    Node& node = Add();
    node.kind = kind;
    open_.push_back(&node);
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Node& root_;
  std::vector<Node*> open_;  // the containers not yet closed, innermost last
  std::string key_;
  std::optional<DocumentProblem> problem_;
};

// Compact JSON text of a container (strings escaped again).
std::string ContainerText(const Node& node) {
  const bool object = node.kind == Node::Kind::Object;
  std::string out(1, object ? '{' : '[');
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const auto& [key, child] = node.children[i];
    if (i > 0) out += ',';
    if (object) out += Json(key).dump() + ':';
    if (child.kind != Node::Kind::Scalar)
      out += ContainerText(child);
    else if (!child.text.empty() && child.text.front() == '"')
      out += Json(child.text.substr(1, child.text.size() - 2)).dump();
    else
      out += child.text;
  }
  out += object ? '}' : ']';
  return out;
}

}  // namespace

struct JsonReader::Impl {
  std::string input;
  Node root;
  bool parsed = false;
  const Node* selected = nullptr;
};

JsonReader::JsonReader() : impl_(std::make_unique<Impl>()) {}
JsonReader::~JsonReader() = default;

void JsonReader::SetInputData(const QString& document) {
  impl_->input = document.toStdString();
  impl_->root = Node{};
  impl_->parsed = false;
  impl_->selected = nullptr;
}

void JsonReader::Parse() {
  impl_->root = Node{};
  impl_->parsed = false;
  impl_->selected = nullptr;
  TreeBuilder builder(impl_->root);
  if (!Json::sax_parse(impl_->input, &builder)) {
    impl_->root = Node{};
    throw DocumentReadError(builder.Problem());
  }
  impl_->parsed = true;
  impl_->selected = &impl_->root;
}

void JsonReader::XPath(const QString& path) {
  if (!impl_->parsed) throw PlatformError(ErrorKind::Parse, "no JSON document parsed");
  impl_->selected = nullptr;
  static const QString kRoot = QStringLiteral("/json");
  if (path != kRoot && !path.startsWith(kRoot + '/'))
    throw DocumentReadError(DocumentProblem::MissingEntry, path);
  const QString entry = path.mid(kRoot.size() + 1);
  const Node* node = &impl_->root;
  if (path != kRoot) {
    for (const QString& name : entry.split(QLatin1Char('/'))) {
      node = node->Member(name.toStdString());
      if (!node) throw DocumentReadError(DocumentProblem::MissingEntry, entry);
    }
  }
  impl_->selected = node;
}

QString JsonReader::XText() const {
  if (!impl_->selected) throw PlatformError(ErrorKind::Parse, "no JSON entry selected");
  const Node& node = *impl_->selected;
  return QString::fromStdString(node.kind == Node::Kind::Scalar ? node.text : ContainerText(node));
}
