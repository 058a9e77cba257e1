// JsonReader: path selection and the text of the selected entry, as the
// device information query relies on it; invalid and hostile documents.
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DocumentReadError.h"
#include "platform/JsonReader.h"
#include "platform/PlatformError.h"

namespace {

// One selection check: the document, the path handed to XPath, and either the exact text XText
// must return or, when text is empty, the demand that XPath throws a missing-entry error.
struct SelectCase {
  const char* document;
  const char* path;
  std::optional<QString> text;  // none: XPath throws
  // Compared only when set; the rows for a wrong root, a trailing slash and an array index leave
  // it null, so any message passes for them.
  const char* errorMessage = nullptr;
};

// Gives SCOPED_TRACE a label, so a failing row names its document and path.
std::string Describe(const SelectCase& c) {
  return std::string("document ") + c.document + " path " + c.path;
}

}  // namespace

TEST(JsonReaderTest, SelectsEntriesAndKeepsTheirTextAsWritten) {
  // Values come back as written: 1.50, -0 and 1e5 keep their form, strings keep their quotes, and
  // objects and arrays come back as compact text. Escapes are decoded, though: the quote row
  // expects bare inner quotes, and a surrogate pair becomes one character. The repeated "dup" key
  // yields the later value, 2.
  const char* device =
      R"({"serial":"ZF-0042","buildVersion":"1.4.2.17","sysLength":3,"gain":1.50,)"
      R"("temp":-0,"big":1e5,"neg":-12,"on":true,"off":false,"none":null,)"
      R"("quote":"say \"hi\"","uni":"\u00e4\ud83d\ude00","empty":"",)"
      R"("amp":{"fw":"2.1","ch":[1,2]},"list":[1,"a",{"b":null}],"dup":1,"dup":2})";
  // Paths must start at /json, which names the root: "/serial" throws, while "/json" alone selects
  // even a bare string or a blank-padded 7. Keys match case for case, and entries inside a string
  // cannot be selected. The message drops the "/json/" prefix, so "/json/amp/none" reports
  // "missing entry amp/none".
  const std::vector<SelectCase> cases{
      {device, "/json/serial", "\"ZF-0042\""},
      {device, "/json/buildVersion", "\"1.4.2.17\""},
      {device, "/json/sysLength", "3"},
      {device, "/json/gain", "1.50"},
      {device, "/json/temp", "-0"},
      {device, "/json/big", "1e5"},
      {device, "/json/neg", "-12"},
      {device, "/json/on", "true"},
      {device, "/json/off", "false"},
      {device, "/json/none", "null"},
      {device, "/json/quote", "\"say \"hi\"\""},
      {device, "/json/uni",
       QStringLiteral("\"\u00e4") + QString::fromUtf8("\xF0\x9F\x98\x80") + '"'},
      {device, "/json/empty", "\"\""},
      {device, "/json/amp/fw", "\"2.1\""},
      {device, "/json/amp", R"({"fw":"2.1","ch":[1,2]})"},
      {device, "/json/list", R"([1,"a",{"b":null}])"},
      {device, "/json/dup", "2"},
      {device, "/json/Serial", std::nullopt, "missing entry Serial"},
      {device, "/json/missing", std::nullopt, "missing entry missing"},
      {device, "/json/amp/none", std::nullopt, "missing entry amp/none"},
      {device, "/json/serial/x", std::nullopt, "missing entry serial/x"},
      {device, "/serial", std::nullopt},
      {device, "/json/", std::nullopt},
      {R"("top")", "/json", "\"top\""},
      {"  7 ", "/json", "7"},
      {"[]", "/json/0", std::nullopt},
  };
  // Every row gets a fresh reader, and SetInputData and then Parse must run before XPath can
  // select.
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    JsonReader reader;
    reader.SetInputData(QString::fromUtf8(c.document));
    reader.Parse();
    // Here XPath must not throw; an exception leaves the loop and fails the test.
    if (c.text) {
      reader.XPath(QString::fromUtf8(c.path));
      EXPECT_EQ(reader.XText(), *c.text);
      continue;
    }
    try {
      reader.XPath(QString::fromUtf8(c.path));
      // Getting here means the path selected something; the message shows what.
      ADD_FAILURE() << "selected: " << reader.XText().toStdString();
    } catch (const DocumentReadError& e) {
      // A missing entry is reported with the same Parse kind as a malformed document; only the
      // problem value tells them apart.
      EXPECT_EQ(e.kind(), ErrorKind::Parse);
      EXPECT_EQ(e.problem(), DocumentProblem::MissingEntry);
      if (c.errorMessage) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.errorMessage));
      }
    }
  }
}

TEST(JsonReaderTest, RejectsInvalidDocumentsWithTheReasonAsAValue) {
  const auto notJson = DocumentProblem::NotJson;
  const auto tooDeep = DocumentProblem::TooDeep;
  // The limit on nesting is 64: 65 arrays are TooDeep, and 64 pass in the next test. The
  // 100000-brace row ends as NotJson and not TooDeep, because "{{" is invalid before the depth
  // gets that far.
  const std::vector<std::pair<std::string, DocumentProblem>> documents{
      {"", notJson},
      {"   ", notJson},
      {"{", notJson},
      {R"({"a":1,})", notJson},
      {R"({"a":007})", notJson},
      {R"({"a":'x'})", notJson},
      {R"({"a":1} trailing)", notJson},
      {R"({"a":1}{"b":2})", notJson},
      {R"({"a":"unterminated})", notJson},
      {"{\"a\":\"raw\ncontrol\"}", notJson},
      {R"({"a":NaN})", notJson},
      {R"(<html>Internal Server Error</html>)", notJson},
      {std::string(65, '[') + std::string(65, ']'), tooDeep},
      {std::string(100000, '[') + std::string(100000, ']'),
       tooDeep},                                        // would exhaust a recursive parser
      {"{\"a\":" + std::string(100000, '{'), notJson},  // "{{" is no JSON
  };
  for (const auto& [document, problem] : documents) {
    SCOPED_TRACE("document " + document.substr(0, 40));
    JsonReader reader;
    reader.SetInputData(QString::fromStdString(document));
    try {
      reader.Parse();
      ADD_FAILURE() << "parsed";
    } catch (const DocumentReadError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Parse);
      EXPECT_EQ(e.problem(), problem);
      EXPECT_FALSE(e.message().contains(QStringLiteral("exception"))) << "the library's own text";
    }
    EXPECT_THROW(reader.XPath("/json/a"), PlatformError);  // nothing usable is left behind
  }
}

// After a second SetInputData, the earlier parse is gone: XText throws until Parse runs, and a
// path from the earlier document then misses.
TEST(JsonReaderTest, AcceptsNestingUpToTheLimitAndCanBeReused) {
  JsonReader reader;
  const std::string deep = std::string(64, '[') + "5" + std::string(64, ']');
  reader.SetInputData(QString::fromStdString(deep));
  reader.Parse();
  reader.XPath("/json");
  // 64 brackets, the 5 and 64 brackets make 129 characters, so the selected root is returned
  // compact, with no blanks added.
  EXPECT_EQ(reader.XText().size(), 64 * 2 + 1);

  reader.SetInputData(R"({"serial":"A"})");
  reader.Parse();
  reader.XPath("/json/serial");
  EXPECT_EQ(reader.XText(), "\"A\"");
  reader.SetInputData(R"({"other":1})");
  EXPECT_THROW(reader.XText(), PlatformError);  // a new document needs Parse first
  reader.Parse();
  // The path that selected "A" before now misses, because only the new document is searched.
  EXPECT_THROW(reader.XPath("/json/serial"), PlatformError);
}
