// Self-registration and unregistration of a copy of the built gateway, read
// back with the registry API. HKEY_CLASSES_ROOT cannot be redirected, so this
// writes the test prefix's real keys and removes them again.
#include <gtest/gtest.h>

#include "Zarnic_PRJ_TLB.h"
#include "app/ZarnicServer.h"
#include "com_test_support.h"
#include "win/com/ComServerRegistry.h"
#include "win/com/RegisteredPath.h"
#include "win/system/AnsiText.h"

namespace {

using comtest::KeyExists;
using comtest::ReadRegString;
using comtest::TempFolder;

const wchar_t kDescription[] = L"Provide HTTP client functionality for Client DLL's.";
// The current user's classes, below HKEY_CURRENT_USER.
const std::wstring kUserClasses = L"Software\\Classes\\";

class ComRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_NE(GetFileAttributesW(comtest::BuiltGatewayPath().c_str()), INVALID_FILE_ATTRIBUTES)
        << "Zarnic_PRJ.exe is built beside the tests";
    RemoveClassKeys();
    module_.Automation = true;
  }
  void TearDown() override {
    RemoveClassKeys();
    CoUninitialize();
  }

  static void RemoveClassKeys() {
    RefuseMachineClassesForTesting(false);
    for (ClassesScope scope : {ClassesScope::Machine, ClassesScope::User}) {
      DeleteClassesTree(scope, ClassKey());
      DeleteClassesTree(scope, L"Zarnic_PRJ.Zarnic");
    }
  }
  static std::wstring ClassKey() { return L"CLSID\\" + GuidText(CLSID_Zarnic); }
  static std::wstring TypeLibKey() { return L"TypeLib\\" + GuidText(LIBID_Zarnic_PRJ); }
  static std::wstring InterfaceKey() { return L"Interface\\" + GuidText(IID_IZarnic); }

  static std::wstring CharUpperCopy(std::wstring text) {
    CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
  }

  // A copy of the gateway in folder, as an installer would place it.
  static std::wstring PlaceGateway(const TempFolder& folder) {
    std::wstring program = folder.Child(L"Zarnic_PRJ.exe");
    EXPECT_TRUE(CopyFileW(comtest::BuiltGatewayPath().c_str(), program.c_str(), FALSE));
    return program;
  }

  static std::wstring ShortForm(const std::wstring& path) {
    wchar_t short_path[MAX_PATH] = {};
    GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
    return short_path;
  }

  // The eight entries, each a REG_SZ with its NUL counted, below root\\prefix.
  static void ExpectEightEntries(HKEY root, const std::wstring& prefix,
                                 const std::wstring& short_program) {
    const std::wstring class_key = ClassKey();
    struct Entry {
      std::wstring key;
      const wchar_t* value_name;
      std::wstring data;
    } const entries[] = {
        {class_key, nullptr, kDescription},
        {class_key + L"\\LocalServer32", nullptr, short_program + L" /Automation"},
        {class_key + L"\\LocalServer32", L"ThreadingModel", L"Free"},
        {L"Zarnic_PRJ.Zarnic", nullptr, kDescription},
        {L"Zarnic_PRJ.Zarnic\\CLSID", nullptr, L"{4F9EC1D9-3FB6-11D4-BBB5-000000000000}"},
        {class_key + L"\\ProgID", nullptr, L"Zarnic_PRJ.Zarnic"},
        {class_key + L"\\Version", nullptr, L"1.0"},
        {class_key + L"\\Typelib", nullptr, L"{4F9EC1D6-3FB6-11D4-BBB5-000000000000}"},
    };
    for (const Entry& entry : entries) {
      SCOPED_TRACE(
          Ansi(prefix + entry.key + L" : " + (entry.value_name ? entry.value_name : L"(default)")));
      comtest::RegString read = ReadRegString(root, prefix + entry.key, entry.value_name);
      ASSERT_TRUE(read.found);
      EXPECT_EQ(read.type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(read.text, entry.data);
      EXPECT_EQ(read.bytes, (entry.data.size() + 1) * sizeof(wchar_t)) << "NUL counted";
    }
  }

  TComModule module_;
};

TEST_F(ComRegistrationTest, WritesTheEightEntriesAsStrings) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  const std::wstring short_program = ShortForm(program);
  ASSERT_EQ(short_program.find(L' '), std::wstring::npos) << "the system has a short form";

  ASSERT_EQ(RegisterZarnicServer(module_, program), S_OK);

  ExpectEightEntries(HKEY_CLASSES_ROOT, L"", short_program);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + ClassKey()))
      << "with the rights, nothing per user";
}

// An account without administrator rights: the machine-wide classes refuse
// every write (the seam stands for that refusal, which Wine never makes).
TEST_F(ComRegistrationTest, RefusedMachineClassesGetTheSameEntriesPerUser) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  RefuseMachineClassesForTesting(true);
  const HRESULT registered = RegisterZarnicServer(module_, program);
  RefuseMachineClassesForTesting(false);
  ASSERT_EQ(registered, S_OK);

  ExpectEightEntries(HKEY_CURRENT_USER, kUserClasses, ShortForm(program));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Zarnic_PRJ.Zarnic"));
  comtest::Bstr registered_path;
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_Zarnic_PRJ, 1, 0, 0x409, registered_path.put()), S_OK);

  // Unregistration finds them where they are, also while still refused.
  RefuseMachineClassesForTesting(true);
  EXPECT_EQ(UnregisterZarnicServer(program), S_OK);
  RefuseMachineClassesForTesting(false);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + L"Zarnic_PRJ.Zarnic"));
}

// Refused machine-wide and failing per user too: the caller is told, so a
// setup can stop instead of leaving an unusable install behind.
TEST_F(ComRegistrationTest, RegistrationFailingInBothPlacesIsAFailure) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  // A volatile class key refuses the lasting subkeys registration creates.
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kUserClasses + ClassKey()).c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(raw);
  RefuseMachineClassesForTesting(true);
  const HRESULT registered = RegisterZarnicServer(module_, program);
  RefuseMachineClassesForTesting(false);
  EXPECT_TRUE(FAILED(registered)) << std::hex << registered;
  EXPECT_EQ(registered, HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE)) << std::hex << registered;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + ClassKey()));
}

TEST_F(ComRegistrationTest, ServerCommandLinePathIsAlwaysOneToken) {
  TempFolder with_blank(L"com reg test");
  const std::wstring existing = PlaceGateway(with_blank);
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring expected;
  } const cases[] = {
      {"no white space: unchanged", L"C:\\Games\\Zarnic_PRJ.exe", L"C:\\Games\\Zarnic_PRJ.exe"},
      {"blank with a short form: the short form", existing, ShortForm(existing)},
      // Without a short form (here: a file that does not exist, as on a
      // volume without 8.3 names) only quotes keep COM off C:\Program.exe.
      {"blank without a short form: quoted", L"C:\\Program Files\\No Such\\Zarnic_PRJ.exe",
       L"\"C:\\Program Files\\No Such\\Zarnic_PRJ.exe\""},
      {"tab without a short form: quoted", L"C:\\No\tSuch\\Zarnic_PRJ.exe",
       L"\"C:\\No\tSuch\\Zarnic_PRJ.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServerCommandLinePath(c.path), c.expected);
  }
}

TEST_F(ComRegistrationTest, ServerCommandLineNamesTheProgramOnePieceAndAsksForAutomation) {
  TempFolder with_blank(L"com reg test");
  TempFolder without_blank(L"comregtest");
  struct Case {
    const char* name;
    const TempFolder& folder;
    bool automation;
    bool short_form;
  } const cases[] = {
      {"blank in path: short form", with_blank, true, true},
      {"no blank: full path", without_blank, true, false},
      {"not marked as automation server", without_blank, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring program = PlaceGateway(c.folder);
    module_.Automation = c.automation;
    ASSERT_EQ(RegisterZarnicServer(module_, program), S_OK);
    const std::wstring expected =
        (c.short_form ? ShortForm(program) : program) + (c.automation ? L" /Automation" : L"");
    EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, ClassKey() + L"\\LocalServer32", nullptr).text,
              expected);
  }
}

TEST_F(ComRegistrationTest, TypeLibraryStandsRegisteredUnderTheFullProgramPath) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  ASSERT_EQ(RegisterZarnicServer(module_, program), S_OK);

  comtest::Bstr registered_path;
  ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_Zarnic_PRJ, 1, 0, 0x409, registered_path.put()), S_OK);
  EXPECT_EQ(std::wstring(registered_path.get()), program) << "the second registration stands";
  const std::wstring version_key = L"TypeLib\\" + GuidText(LIBID_Zarnic_PRJ) + L"\\1.0";
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, version_key + L"\\HELPDIR", nullptr).text,
            folder.path() + L"\\");
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, version_key, nullptr).text, L"Zarnic_PRJ Library");
  // oleautomation: the system's type-library marshaller carries IZarnic.
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT,
                          L"Interface\\" + GuidText(IID_IZarnic) + L"\\ProxyStubClsid32", nullptr)
                .text,
            L"{00020424-0000-0000-C000-000000000046}");
}

TEST_F(ComRegistrationTest, FileWithoutTheTypeLibraryWritesAndRemovesNothing) {
  TempFolder folder(L"com reg test");
  const std::wstring not_a_program = folder.Child(L"Zarnic_PRJ.exe");
  comtest::WriteFileBytes(not_a_program, "not a program");
  EXPECT_TRUE(FAILED(RegisterZarnicServer(module_, not_a_program)));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Zarnic_PRJ.Zarnic"));

  // Registered from a real copy, a failed unregistration leaves it in place.
  TempFolder real(L"com reg test");
  ASSERT_EQ(RegisterZarnicServer(module_, PlaceGateway(real)), S_OK);
  EXPECT_EQ(UnregisterZarnicServer(not_a_program), S_OK) << "nobody is told of failures";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Zarnic_PRJ.Zarnic"));
}

TEST_F(ComRegistrationTest, UnregistrationRemovesBothTreesAndTheTypeLibraryNamingIt) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  ASSERT_EQ(RegisterZarnicServer(module_, program), S_OK);
  // Keys that others added below ours go too, however deep.
  ASSERT_EQ(WriteClassesRootString(ClassKey() + L"\\LocalServer32\\Extra\\Deeper", L"x", L"y"),
            ERROR_SUCCESS);
  ASSERT_EQ(WriteClassesRootString(L"Zarnic_PRJ.Zarnic\\CurVer\\Deeper", nullptr, L"y"),
            ERROR_SUCCESS);

  EXPECT_EQ(UnregisterZarnicServer(program), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Zarnic_PRJ.Zarnic"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, InterfaceKey()));

  EXPECT_EQ(UnregisterZarnicServer(program), S_OK) << "again, with nothing left to remove";
}

// One copy's unregistration (a portable copy, another install, an elevated
// uninstaller) must not take away the registration of another copy, however
// the other's server path was written.
TEST_F(ComRegistrationTest, UnregistrationRemovesTheClassOnlyWhereItNamesThisProgram) {
  TempFolder registered_folder(L"com reg test");
  TempFolder other_folder(L"com reg other");
  const std::wstring registered = PlaceGateway(registered_folder);
  const std::wstring other = PlaceGateway(other_folder);
  const std::wstring short_form = ShortForm(registered);
  ASSERT_NE(short_form, registered) << "the system has a short form";
  struct Case {
    const char* name;
    std::wstring server;  // LocalServer32 as some registration wrote it
    const std::wstring& unregistering;
    bool removed;
  } const cases[] = {
      {"short form, by itself", short_form + L" /Automation", registered, true},
      {"long form, by itself", registered + L" /Automation", registered, true},
      {"quoted long form, by itself", L"\"" + registered + L"\" /Automation", registered, true},
      {"quoted short form, no argument", L"\"" + short_form + L"\"", registered, true},
      {"other case, by itself", CharUpperCopy(registered) + L" /Automation", registered, true},
      {"short form, by another copy", short_form + L" /Automation", other, false},
      {"long form, by another copy", registered + L" /Automation", other, false},
      {"quoted, by another copy", L"\"" + registered + L"\" /Automation", other, false},
      {"a longer file name, by itself", registered + L".old /Automation", registered, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegisterZarnicServer(module_, registered), S_OK);
    ASSERT_EQ(WriteClassesRootString(ClassKey() + L"\\LocalServer32", nullptr, c.server),
              ERROR_SUCCESS);
    EXPECT_EQ(UnregisterZarnicServer(c.unregistering), S_OK);
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, ClassKey()), !c.removed);
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, L"Zarnic_PRJ.Zarnic"), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, ClassKey() + L"\\LocalServer32", nullptr).text,
                c.server);
    }
    RemoveClassKeys();
  }
}

// A copy registered per user and another machine-wide: each unregistration
// finds its own, in its own classes, and leaves the other's.
TEST_F(ComRegistrationTest, UnregistrationLeavesAnotherCopysClassesInEitherScope) {
  TempFolder user_folder(L"com reg user");
  TempFolder machine_folder(L"com reg machine");
  const std::wstring user_copy = PlaceGateway(user_folder);
  const std::wstring machine_copy = PlaceGateway(machine_folder);
  RefuseMachineClassesForTesting(true);
  ASSERT_EQ(RegisterZarnicServer(module_, user_copy), S_OK);
  RefuseMachineClassesForTesting(false);
  ASSERT_EQ(RegisterZarnicServer(module_, machine_copy), S_OK);
  const std::wstring user_class = kUserClasses + ClassKey();
  const std::wstring machine_class = L"Software\\Classes\\" + ClassKey();

  EXPECT_EQ(UnregisterZarnicServer(machine_copy), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, user_class)) << "the user's copy stays";
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kUserClasses + L"Zarnic_PRJ.Zarnic"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, machine_class));

  ASSERT_EQ(RegisterZarnicServer(module_, machine_copy), S_OK);
  EXPECT_EQ(UnregisterZarnicServer(user_copy), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, user_class));
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, machine_class + L"\\LocalServer32", nullptr).text,
            ShortForm(machine_copy) + L" /Automation")
      << "the machine-wide copy stays";
}

// The type library's entries go with the copy they name; the library stays
// while another copy's entry, or a 32-bit client's, is still there.
TEST_F(ComRegistrationTest, UnregistrationRemovesOnlyTheTypeLibraryEntriesNamingThisProgram) {
  TempFolder first_folder(L"com reg test");
  TempFolder second_folder(L"com reg other");
  const std::wstring first = PlaceGateway(first_folder);
  const std::wstring second = PlaceGateway(second_folder);
  const std::wstring win64 = TypeLibKey() + L"\\1.0\\409\\win64";
  const std::wstring win32 = TypeLibKey() + L"\\1.0\\409\\win32";
  ASSERT_EQ(RegisterZarnicServer(module_, first), S_OK);
  ASSERT_EQ(RegisterZarnicServer(module_, second), S_OK);  // now names the second

  EXPECT_EQ(UnregisterZarnicServer(first), S_OK);
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, win64, nullptr).text, second);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, InterfaceKey()));

  // A 32-bit client's entry, as a setup writes it into the shared key.
  const std::wstring library32 = first_folder.Child(L"Zarnic_PRJ32.tlb");
  ASSERT_EQ(WriteClassesRootString(win32, nullptr, library32), ERROR_SUCCESS);
  EXPECT_EQ(UnregisterZarnicServer(second), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, win64));
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, win32, nullptr).text, library32);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, InterfaceKey()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
  DeleteClassesTree(ClassesScope::Machine, TypeLibKey());
  DeleteClassesTree(ClassesScope::Machine, InterfaceKey());
}

TEST_F(ComRegistrationTest, RegisteredPathNamesTheFileInEveryFormItIsWritten) {
  TempFolder folder(L"com reg test");
  const std::wstring program = PlaceGateway(folder);
  const std::wstring short_form = ShortForm(program);
  struct Case {
    const char* name;
    std::wstring registered;
    bool names;
  } const cases[] = {
      {"long form", program, true},
      {"short form", short_form, true},
      {"quoted long form", L"\"" + program + L"\"", true},
      {"quoted short form with arguments", L"\"" + short_form + L"\" /Automation -Embedding", true},
      {"long form, a tab, an argument", program + L"\t/Automation", true},
      {"other case", CharUpperCopy(program), true},
      {"empty", L"", false},
      {"the folder only", folder.path(), false},
      {"a longer name", program + L"x", false},
      {"quote not closed", L"\"" + program, false},
      {"quote closed late", L"\"" + program + L" /Automation\"", false},
      {"another folder", L"C:\\Elsewhere\\Zarnic_PRJ.exe /Automation", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegisteredPathNamesFile(c.registered, program), c.names);
  }
}

}  // namespace
