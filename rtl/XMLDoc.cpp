/*
 * Wraps pugixml: TXMLDocument owns a pugi::xml_document, and each IXMLNode is only a raw pointer
 * into that tree, copied freely and compared by address. Every accessor rewraps the pointer as a
 * pugi::xml_node, which treats a null pointer as an empty node. LoadFromXML and SetActive(false)
 * reset the document, which frees the tree, so an IXMLNode taken before then must not be used
 * afterwards.
 */
#include "rtl/XMLDoc.h"

#include <pugixml.hpp>

#include "winhost/winhost.h"

namespace {
pugi::xml_node Node(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

bool IsTextKind(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The encoding named in the declaration at the start of the bytes, lower case.
std::string DeclaredEncoding(const std::string& bytes) {
  // Only a declaration at the very first byte counts, and without a closing "?>" at most 200 bytes
  // are searched. For <?xml version="1.0" encoding='Windows-1252'?> the quote after "encoding" is
  // ', and its match ends the name: windows-1252.
  if (bytes.rfind("<?xml", 0) != 0) return "";
  std::size_t end = bytes.find("?>");
  std::string decl = LowerCase(bytes.substr(0, end == std::string::npos ? 200 : end));
  std::size_t p = decl.find("encoding");
  if (p == std::string::npos) return "";
  p = decl.find_first_of("\"'", p);
  if (p == std::string::npos) return "";
  std::size_t q = decl.find(decl[p], p + 1);
  return q == std::string::npos ? "" : decl.substr(p + 1, q - p - 1);
}
}  // namespace

TNodeType IXMLNode::NodeType() const {
  switch (Node(node_).type()) {
    case pugi::node_element: return ntElement;
    case pugi::node_pcdata: return ntText;
    case pugi::node_cdata: return ntCData;
    case pugi::node_comment: return ntComment;
    case pugi::node_pi:
    case pugi::node_declaration: return ntProcessingInstr;
    case pugi::node_document: return ntDocument;
    case pugi::node_doctype: return ntDocType;
    default: return ntReserved;
  }
}

std::string IXMLNode::NodeName() const {
  pugi::xml_node n = Node(node_);
  switch (n.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: return n.name();
  }
}

// <a>x</a> and <a><![CDATA[x]]></a> qualify; <a/>, <a>x<!--c--></a> and <a><b/></a> do not.
bool IXMLNode::IsTextElement() const {
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) return false;
  pugi::xml_node first = n.first_child();
  return first && !first.next_sibling() && IsTextKind(first);
}

std::string IXMLNode::Text() const {
  pugi::xml_node n = Node(node_);
  switch (n.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return n.value();
    default: break;
  }
  // Reached for elements without a single text child, and for the document node itself, which is
  // named #document.
  if (!IsTextElement()) throw EXMLDocError("Element \"" + NodeName() + "\" does not contain a single text node");
  return n.first_child().value();
}

bool IXMLNode::HasAttribute(const std::string& name) const {
  pugi::xml_node n = Node(node_);
  return n.type() == pugi::node_element && n.attribute(name.c_str());
}

OleVariant IXMLNode::Attributes(const std::string& name) const {
  if (!HasAttribute(name)) return std::nullopt;
  return std::string(Node(node_).attribute(name.c_str()).value());
}

std::vector<IXMLNode> IXMLNode::ChildNodes() const {
  std::vector<IXMLNode> r;
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling()) r.emplace_back(c.internal_object());
  return r;
}

// Only direct children that are elements are searched, with a case-sensitive name compare; a null
// IXMLNode means no match.
IXMLNode IXMLNode::FindNode(const std::string& name) const {
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return IXMLNode(c.internal_object());
  return IXMLNode();
}

IXMLNode IXMLNode::ParentNode() const {
  pugi::xml_node p = Node(node_).parent();
  return p ? IXMLNode(p.internal_object()) : IXMLNode();
}

struct TXMLDocument::Impl {
  pugi::xml_document doc;
};

TXMLDocument::TXMLDocument() : impl_(std::make_unique<Impl>()) {}
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromFile(const std::string& winPath) {
  std::string bytes;
  try {
    bytes = winhost::ReadFile(winPath);
  } catch (const winhost::WinError& e) {
    // A read failure becomes EFOpenError carrying the system's message for its code; a parse
    // failure from LoadFromXML passes through unchanged.
    throw EFOpenError("Cannot open file \"" + winPath + "\". " + SysErrorMessage(e.code()));
  }
  LoadFromXML(bytes);
}

void TXMLDocument::LoadFromXML(const std::string& xml) {
  std::string enc = DeclaredEncoding(xml);
  bool eightBit = enc == "windows-1252" || enc == "iso-8859-1" || enc == "latin1" || enc == "iso8859-1";
  // An eight-bit encoding is converted to UTF-8 and then parsed as UTF-8 whatever the declaration
  // says; any other text is left to the parser's own encoding detection.
  std::string text = eightBit ? winhost::AnsiToUtf8(xml) : xml;
  impl_->doc.reset();
  // Comments and processing instructions are kept as nodes, while the default flags drop
  // whitespace-only text.
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
  pugi::xml_parse_result result = impl_->doc.load_buffer(text.data(), text.size(), options,
                                                         eightBit ? pugi::encoding_utf8 : pugi::encoding_auto);
  // A document without any element is empty, not malformed.
  if (!result && result.status != pugi::status_no_document_element) {
    // Line and position (from 1) of the offset where the parser stopped.
    int line = 1, pos = 1;
    std::size_t upto = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)),
                                             text.size());
    for (std::size_t i = 0; i < upto; ++i) {
      if (text[i] == '\n') {
        ++line;
        pos = 1;
      } else {
        ++pos;
      }
    }
    // The partly built tree is dropped, and active_ keeps its earlier value when the load fails.
    impl_->doc.reset();
    throw EDOMParseError(result.description(), line, pos);
  }
  active_ = true;
}

// Activating only sets the flag; it loads nothing.
void TXMLDocument::SetActive(bool active) {
  if (!active) impl_->doc.reset();
  active_ = active;
}

bool TXMLDocument::IsEmptyDoc() const { return !impl_->doc.document_element(); }

IXMLNode TXMLDocument::DocumentElement() const {
  pugi::xml_node root = impl_->doc.document_element();
  return root ? IXMLNode(root.internal_object()) : IXMLNode();
}
