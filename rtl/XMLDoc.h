// The XML document reader: a document loaded from a file or a text, its root element,
// and nodes with their name, kind, attributes, children of every kind (elements, texts,
// comments, CDATA sections, processing instructions) and text. Whitespace-only texts
// between elements are not kept as nodes. Names are matched exactly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"
#include "rtl/Variants.h"

namespace pugi {
struct xml_node_struct;
}

// A document that is not well formed: the parser's reason, line and position.
class EDOMParseError : public Exception {
 public:
  EDOMParseError(std::string reason, int line, int linePos)
      : Exception(reason + "\r\nLine: " + std::to_string(line) + "\r\nPosition: " + std::to_string(linePos)),
        reason_(std::move(reason)), line_(line), linePos_(linePos) {}
  std::string ClassName() const override { return "EDOMParseError"; }
  const std::string& Reason() const { return reason_; }
  int Line() const { return line_; }
  int LinePos() const { return linePos_; }

 private:
  std::string reason_;
  int line_;
  int linePos_;
};

enum TNodeType {
  ntReserved, ntElement, ntAttribute, ntText, ntCData, ntEntityRef, ntEntity,
  ntProcessingInstr, ntComment, ntDocument, ntDocType, ntDocFragment, ntNotation
};

class IXMLNode {
 public:
  IXMLNode() = default;
  explicit IXMLNode(pugi::xml_node_struct* node) : node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const IXMLNode& other) const { return node_ == other.node_; }

  TNodeType NodeType() const;
  // The element's name; "#text", "#comment", "#cdata-section" for those nodes; the
  // target of a processing instruction.
  std::string NodeName() const;
  // An element holding exactly one child, a text or a CDATA section.
  bool IsTextElement() const;
  // A text, comment or CDATA node: its content. An element: the content of its one
  // text child; any other element raises EXMLDocError
  // "Element \"<name>\" does not contain a single text node".
  std::string Text() const;

  bool HasAttribute(const std::string& name) const;
  // The attribute's value, or the null value when the node has no such attribute (or is no element).
  OleVariant Attributes(const std::string& name) const;

  std::vector<IXMLNode> ChildNodes() const;  // every kind, in document order
  IXMLNode FindNode(const std::string& name) const;  // first child element of that name, or null
  IXMLNode ParentNode() const;

 private:
  pugi::xml_node_struct* node_ = nullptr;
};

class TXMLDocument {
 public:
  TXMLDocument();
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  // Windows path. A file that cannot be read raises EFOpenError; a document that is
  // not well formed raises EDOMParseError. An encoding declaration of windows-1252 or
  // ISO-8859-1 is honoured; otherwise UTF-8 (or UTF-16 with its byte-order mark).
  void LoadFromFile(const std::string& winPath);
  void LoadFromXML(const std::string& xml);
  void SetActive(bool active);
  bool Active() const { return active_; }
  bool IsEmptyDoc() const;
  IXMLNode DocumentElement() const;  // null when the document is empty

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool active_ = false;
};
