// TVersionInformation and the About box against real version blocks: each case
// writes its block into a copy of this test program (UpdateResource) and
// reads it back through the version API.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "about/Versioninformation.h"
#include "about/frmAboutBox.h"
#include "win/gui/Application.h"

namespace {

// One node of a version block: key, value and children, serialised as the
// version API stores them (UTF-16 keys, 32-bit alignment).
struct VersionNode {
  // Held as single bytes and widened when serialised by adding a zero high byte, which is enough
  // for ASCII keys.
  std::string key;
  std::vector<uint8_t> value;
  uint16_t value_length = 0;  // in WCHARs for text, in bytes for binary
  uint16_t type = 0;          // 1: text value
  std::vector<VersionNode> children;

  static VersionNode Text(const std::string& key, const std::string& text) {
    VersionNode node{key};
    // The terminating zero is stored and counted: "probe" becomes 12 bytes with a value_length of
    // 6.
    for (char c : text + '\0') {
      node.value.push_back(static_cast<uint8_t>(c));
      node.value.push_back(0);
    }
    node.value_length = static_cast<uint16_t>(text.size() + 1);
    node.type = 1;
    return node;
  }

  // Reserves six bytes for length, value length and type, appends the rest, and fills the header
  // in last, when the total is known. For the key Translation the header and key take 6 + 24 = 30
  // bytes, padded to 32; a value of 4 bytes makes the length 36.
  std::vector<uint8_t> Serialise() const {
    std::vector<uint8_t> out(6, 0);
    for (char c : key + '\0') {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(0);
    }
    auto align = [&out] {
      while (out.size() % 4) out.push_back(0);
    };
    align();
    out.insert(out.end(), value.begin(), value.end());
    for (const VersionNode& child : children) {
      // Padding before a child counts towards the parent's length, not the previous child's. As
      // each child starts at a multiple of 4, its own alignment, reckoned from its own first byte,
      // also holds within the whole block.
      align();
      std::vector<uint8_t> bytes = child.Serialise();
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Writes the low byte first, as the format requires.
    auto put16 = [&out](size_t at, size_t v) {
      out[at] = static_cast<uint8_t>(v & 0xFF);
      out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, out.size());
    put16(2, value_length);
    put16(4, type);
    return out;
  }
};

struct Translation {
  uint16_t language;
  uint16_t code_page;
};

// Builds the root with its fixed part and the string tables. VarFileInfo is added only if there
// are translations, which is how the case without a translation table comes about.
VersionNode Block(const std::vector<VersionNode>& string_tables,
                  const std::vector<Translation>& translations) {
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  VersionNode root{"VS_VERSION_INFO"};
  root.value.assign(reinterpret_cast<uint8_t*>(&fixed),
                    reinterpret_cast<uint8_t*>(&fixed) + sizeof(fixed));
  root.value_length = sizeof(fixed);
  VersionNode strings{"StringFileInfo"};
  strings.type = 1;
  strings.children = string_tables;
  root.children.push_back(strings);
  if (!translations.empty()) {
    VersionNode var{"Translation"};
    for (const Translation& t : translations) {
      // The language comes before the code page, each low byte first: 0x0409 and 0x04E4 are stored
      // as 09 04 E4 04.
      for (uint16_t word : {t.language, t.code_page}) {
        var.value.push_back(static_cast<uint8_t>(word & 0xFF));
        var.value.push_back(static_cast<uint8_t>(word >> 8));
      }
    }
    // Counted in bytes, 4 for each translation, because the type stays 0 for binary.
    var.value_length = static_cast<uint16_t>(var.value.size());
    VersionNode var_info{"VarFileInfo"};
    var_info.type = 1;
    var_info.children.push_back(var);
    root.children.push_back(var_info);
  }
  return root;
}

// The name is the language and code page as eight hex digits, and has to agree with an entry of
// the translation list for the strings to be found.
VersionNode Table(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& values) {
  VersionNode table{name};
  table.type = 1;
  for (const auto& value : values)
    table.children.push_back(VersionNode::Text(value.first, value.second));
  return table;
}

// The order must match Values(), since the test compares by position: index 5 is LegalTrademarks,
// 7 is ProductName and 9 is Comments.
const std::vector<std::pair<std::string, std::string>> kAllKeys = {
    {"CompanyName", "Quorvane Technologies, Inc."},
    {"FileDescription", "Test file"},
    {"FileVersion", "2.3.4.5"},
    {"InternalName", "probe"},
    {"LegalCopyright", "Copyright probe"},
    {"LegalTrademarks", "No marks"},
    {"OriginalFilename", "probe.exe"},
    {"ProductName", "Probe Product"},
    {"ProductVersion", "2.3"},
    {"Comments", "Some comments"},
};

std::string SelfPath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

// A copy of this program whose only resource is the given version block (or
// none at all).
class ProgramCopy {
 public:
  // A null block gives a copy with no resources. A given block is serialised here, so it need not
  // outlive the constructor.
  explicit ProgramCopy(const VersionNode* block) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    // The process id keeps apart runs that share the temporary folder, and the counter keeps apart
    // the copies made within one run.
    path_ = std::string(temp) + "gui_version_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++counter) + ".exe";
    CopyFileA(SelfPath().c_str(), path_.c_str(), FALSE);
    // TRUE drops all resources the program already has, so nothing but the given block can be read
    // back.
    HANDLE update = BeginUpdateResourceA(path_.c_str(), TRUE);
    EXPECT_NE(update, nullptr);
    if (block != nullptr) {
      std::vector<uint8_t> bytes = block->Serialise();
      EXPECT_TRUE(UpdateResourceA(update, reinterpret_cast<LPCSTR>(RT_VERSION), MAKEINTRESOURCEA(1),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), bytes.data(),
                                  static_cast<DWORD>(bytes.size())));
    }
    // FALSE means the changes are written; the file receives the block only with this call, so it
    // has to precede any reading.
    EXPECT_TRUE(EndUpdateResourceA(update, FALSE));
  }
  ~ProgramCopy() { DeleteFileA(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> Values(const TVersionInformation& v) {
  return {v.CompanyName,     v.FileDescription,  v.FileVersion, v.InternalName,   v.LegalCopyright,
          v.LegalTrademarks, v.OriginalFilename, v.ProductName, v.ProductVersion, v.Comments};
}

TEST(GuiVersionTest, ReadsTheFirstTranslationsTenKeysAndLeavesWhatIsMissingEmpty) {
  std::vector<std::string> all;
  for (const auto& value : kAllKeys) all.push_back(value.second);
  std::vector<std::string> without_two = all;
  without_two[5] = "";  // LegalTrademarks
  without_two[9] = "";  // Comments
  auto drop = [](std::vector<std::pair<std::string, std::string>> values, const std::string& a,
                 const std::string& b) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& v : values) {
      if (v.first != a && v.first != b) kept.push_back(v);
    }
    return kept;
  };
  const std::vector<std::string> none(10);
  std::vector<std::string> only_product(10);
  only_product[7] = "Erste";

  struct Case {
    const char* name;
    bool has_block;
    VersionNode block;
    std::string translation_path;
    std::vector<std::string> values;
  };
  // The expected paths are in lower case even where the table is named 040904E4, so the lookup
  // must ignore case. In the last row the table exists, but with no translation to lead to it the
  // path and all ten values stay empty.
  const Case cases[] = {
      {"no version block", false, {}, "", none},
      {"all ten keys", true, Block({Table("040904E4", kAllKeys)}, {{0x0409, 0x04E4}}),
       "\\StringFileInfo\\040904e4\\", all},
      {"table named in lower case", true, Block({Table("040904e4", kAllKeys)}, {{0x0409, 0x04E4}}),
       "\\StringFileInfo\\040904e4\\", all},
      {"two keys missing", true,
       Block({Table("040904E4", drop(kAllKeys, "LegalTrademarks", "Comments"))},
             {{0x0409, 0x04E4}}),
       "\\StringFileInfo\\040904e4\\", without_two},
      {"only the first translation counts", true,
       Block({Table("040704E4", {{"ProductName", "Erste"}}), Table("040904E4", kAllKeys)},
             {{0x0407, 0x04E4}, {0x0409, 0x04E4}}),
       "\\StringFileInfo\\040704e4\\", only_product},
      {"no translation table", true, Block({Table("040904E4", kAllKeys)}, {}), "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before version, so the file is there while it is read and is deleted at the end of
    // the round.
    ProgramCopy copy(c.has_block ? &c.block : nullptr);
    TVersionInformation version(copy.path());
    EXPECT_EQ(version.FileName, copy.path());
    EXPECT_EQ(version.TranslationPath, c.translation_path);
    EXPECT_EQ(Values(version), c.values);
  }
}

TEST(GuiVersionTest, ReadsItsOwnProgramFileByDefault) {
  TVersionInformation version;
  EXPECT_EQ(version.FileName, SelfPath());
}

TEST(GuiVersionTest, AProgramWithoutVersionBlockGivesAnAboutBoxWithFourEmptyLabels) {
  DWORD ignored = 0;
  // The empty labels below mean something only if this holds: with a version block in the test
  // program they would show its strings.
  ASSERT_EQ(GetFileVersionInfoSizeA(SelfPath().c_str(), &ignored), 0u)
      << "this test program carries no version block";
  Application->Initialize();
  TAboutBox about;
  for (TLabel* label : {about.ProductName, about.Version, about.Copyright, about.Comments}) {
    SCOPED_TRACE(label->Name());
    EXPECT_EQ(label->Caption(), "") << "the designed placeholder never shows";
  }
  char class_name[64] = "";
  GetClassNameA(about.Handle(), class_name, sizeof(class_name));
  EXPECT_STREQ(class_name, "TAboutBox");
}

}  // namespace
