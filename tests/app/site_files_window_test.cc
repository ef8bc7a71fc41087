// The window with site files: site 1 mended by a file after it moved to a new host with a
// new row layout (its old host dead), and a fourth site added by a file, found in the real
// window through the real request path to the fixture sites.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_test_support.h"
#include "search/site_files.h"
#include "tests/support/fixture_site_files.h"

namespace trawler::test {
namespace {

using namespace Qt::StringLiterals;

// The window here uses a site table loaded from a temporary folder holding two site files, one
// replacing built-in site 1 and one adding site 4.
class SiteFilesWindowTest : public RealProgramTest {
 protected:
  SiteFilesWindowTest() {
    std::string name =
        (std::filesystem::temp_directory_path() / "trawler-window-sites-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so `name` must be a writable buffer; both files are
    // written before LoadSiteTable reads the folder.
    if (mkdtemp(name.data()) != nullptr) folder_ = name;
    std::ofstream(folder_ + "/1.toml", std::ios::binary) << kMendedSite1;
    std::ofstream(folder_ + "/4.toml", std::ios::binary) << kFourthSite;
    const std::string folders[] = {folder_};
    table_ = LoadSiteTable(BuiltInSites(), folders);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~SiteFilesWindowTest() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  // The returned span points into table_, so table_ must stay alive and unchanged while the window
  // uses it.
  std::span<const SiteDefinition> Sites() override { return table_.sites; }

  // `index` is the combo position, so site 1 is index 0 and site 4 is index 3; the keyword is
  // typed key by key, as a user would.
  int SearchFor(int index, const QString& keyword) {
    Window().EngineCombo()->setCurrentIndex(index);
    Window().KeywordEdit()->clear();
    QTest::keyClicks(Window().KeywordEdit(), keyword);
    QTest::mouseClick(Window().SearchButton(), Qt::LeftButton);
    // EXPECT rather than ASSERT, so a search that never ends still returns whatever row count the
    // list has.
    EXPECT_TRUE(ProcessEventsUntil([this] { return running_ == 0; }));
    return Window().ResultList()->rowCount();
  }

  // Column 1 of `row`, in viewport coordinates, as the list's own click handling receives it.
  void ClickRow(int row) {
    ResultTable* list = Window().ResultList();
    const QRect rect = list->visualRect(list->model()->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  std::string folder_;
  SiteTable table_;
};

TEST_F(SiteFilesWindowTest, AMendedSiteAndAFourthSiteFindTheirHits) {
  ASSERT_TRUE(table_.invalidFiles.empty());
  QComboBox* combo = Window().EngineCombo();
  // Three built-in sites plus the one from 4.toml; 1.toml replaces site 1 rather than adding a
  // fifth.
  ASSERT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(0), u"搜索引擎1"_s);
  EXPECT_EQ(combo->itemText(3), u"搜索引擎4"_s);

  // Site 1's old host is dead; the file names the new one after it.
  fixture_.SetMode(1, "down");
  ASSERT_EQ(SearchFor(0, u"abc"_s), 3);
  EXPECT_EQ(Window().ResultList()->Cell(2, 1), u"abc 第1页 第3条"_s);
  EXPECT_EQ(Window().ResultList()->Cell(2, 2), u"1.3 GB"_s);
  EXPECT_TRUE(
      Window().ResultList()->Cell(2, 4).startsWith(u"http://new.engine1.example/detail/"_s));
  ClickRow(2);
  EXPECT_EQ(Window().TitleEdit()->ExactText(), u"abc 第1页 第3条"_s);
  EXPECT_TRUE(Window().AddressEdit()->ExactText().startsWith(u"magnet:?xt=urn:btih:"_s));

  ASSERT_EQ(SearchFor(3, u"abc"_s), 3);
  EXPECT_EQ(Window().ResultList()->Cell(0, 1), u"abc 第1页 第1条"_s);
  // Clears the recorded requests, so the one request counted after the click is the detail-page
  // fetch alone.
  fixture_.Reset();
  ClickRow(0);
  EXPECT_TRUE(Window().AddressEdit()->ExactText().startsWith(u"magnet:?xt=urn:btih:"_s));
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target().rfind("http://engine4.example/detail/", 0), 0u)
      << requests[0].Target();
}

TEST(SiteFilesProgramTest, TheProgramReportsAnInvalidFileOnceAndStillStarts) {
  // A file without 'hosts' is invalid; the program must print one line for it and still open its
  // window.
  std::string folder = (std::filesystem::temp_directory_path() / "trawler-program-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string bad = folder + "/9.toml";
  std::ofstream(bad, std::ios::binary) << "format = 1\nid = 9\nname = 'Nine'\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"TRAWLER_SITES_DIR"_s, QString::fromStdString(folder));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QString::fromUtf8(kAppBinary), {});
  ASSERT_TRUE(program.waitForStarted());
  FocusedWindowOf(program, environment);
  Xdotool({u"key"_s, u"Escape"_s}, environment);
  const ChildResult end = WaitForEnd(program);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, 0);
  const std::string err = end.err.toStdString();
  const std::string line = bad + ":1:1: missing key 'hosts'\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  // Equal first and last positions mean the line occurs exactly once.
  EXPECT_EQ(err.find(line), err.rfind(line)) << "printed once: " << err;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace
}  // namespace trawler::test
