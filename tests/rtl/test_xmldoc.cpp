/*
 * Checks the XML document wrapper on in-memory text and on files. Loading a string builds a tree.
 * Its root element exposes attributes, ordered child nodes of each kind and text lookups.
 * Malformed input raises a parse error that carries a line number. Input with no element gives an
 * empty document. File loading goes through the test prefix, and a file declared as windows-1252
 * reads back as the same UTF-8 value as an undeclared UTF-8 file.
 */
#include <gtest/gtest.h>

#include "rtl/XMLDoc.h"
#include "tests/support/TempPrefix.h"

namespace {

// The input holds a comment, elements with and without text, a nested element, a bare text run and
// a CDATA section, so each node kind shows up among the root's children.
TEST(XMLDocument, NodesOfEveryKind) {
  TXMLDocument doc;
  doc.LoadFromXML(
      "<?xml version=\"1.0\"?>\n<Root Version=\"1.2\">\n  <!-- note -->\n  <A x=\"1\">text</A>\n"
      "  <B/>\n  <C><D>d</D></C>\n  loose\n  <E><![CDATA[<raw>]]></E>\n</Root>");
  doc.SetActive(true);
  ASSERT_FALSE(doc.IsEmptyDoc());
  IXMLNode root = doc.DocumentElement();
  EXPECT_EQ(root.NodeName(), "Root");
  EXPECT_EQ(VarToStr(root.Attributes("Version")), "1.2");
  EXPECT_FALSE(root.Attributes("version").has_value());  // names match exactly
  std::vector<std::string> names;
  for (const IXMLNode& n : root.ChildNodes()) names.push_back(n.NodeName());
  // Whitespace-only runs between elements are not listed as children, but the non-blank "loose"
  // run is, as the #text node at index 4.
  EXPECT_EQ(names, (std::vector<std::string>{"#comment", "A", "B", "C", "#text", "E"}));
  std::vector<IXMLNode> children = root.ChildNodes();
  // A comment's Text is its content without the delimiters, with the surrounding spaces kept.
  EXPECT_EQ(children[0].Text(), " note ");
  EXPECT_EQ(children[0].NodeType(), ntComment);
  EXPECT_FALSE(children[0].HasAttribute("class"));
  EXPECT_EQ(children[1].Text(), "text");
  EXPECT_TRUE(children[1].HasAttribute("x"));
  EXPECT_EQ(children[4].NodeType(), ntText);
  // CDATA content comes back as plain text with its markup characters left as they are.
  EXPECT_EQ(root.FindNode("E").Text(), "<raw>");
  // Looking up a missing child gives a null node, not an exception.
  EXPECT_TRUE(root.FindNode("Missing").IsNull());
  // Text raises for an empty element (B) and for one whose only child is an element (C), and the
  // message quotes the element name.
  for (const char* element : {"B", "C"}) {
    try {
      root.FindNode(element).Text();
      ADD_FAILURE() << element;
    } catch (const EXMLDocError& e) {
      EXPECT_EQ(e.Message(), "Element \"" + std::string(element) + "\" does not contain a single text node");
    }
  }
}

TEST(XMLDocument, MalformedAndEmptyDocuments) {
  TXMLDocument doc;
  try {
    doc.LoadFromXML("<a>\n<b></a>");
    FAIL();
  } catch (const EDOMParseError& e) {
    EXPECT_EQ(e.Line(), 2);
    EXPECT_FALSE(e.Reason().empty());
  }
  // Empty text, whitespace, a lone declaration and a lone comment all load without error but give
  // no document element.
  for (const char* text : {"", "  \n", "<?xml version=\"1.0\"?>", "<!-- only -->"}) {
    TXMLDocument empty;
    empty.LoadFromXML(text);
    EXPECT_TRUE(empty.IsEmptyDoc()) << text;
    EXPECT_TRUE(empty.DocumentElement().IsNull());
  }
}

TEST(XMLDocument, FileInWindows1252OrUtf8) {
  TempPrefix prefix;
  // The single byte in the file declared as windows-1252 and the two-byte sequence in the
  // undeclared file must both come back as the same UTF-8 value.
  prefix.writeHost("drive_c/a.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r n=\"\xe9\"/>");
  prefix.writeHost("drive_c/b.xml", "<r n=\"\xc3\xa9\"/>");
  // The second path differs in case from the host file name, so it only resolves if lookups
  // through the prefix ignore case.
  for (const char* path : {"C:\\a.xml", "C:\\B.XML"}) {
    TXMLDocument doc;
    doc.LoadFromFile(path);
    EXPECT_EQ(VarToStr(doc.DocumentElement().Attributes("n")), "\xc3\xa9") << path;
  }
  TXMLDocument doc;
  // A missing file raises the file-open error, not a parse error.
  EXPECT_THROW(doc.LoadFromFile("C:\\missing.xml"), EFOpenError);
}

}  // namespace
