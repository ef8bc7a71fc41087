// The window as it first appears: frame, place, the thirteen controls, the combo's items,
// the list's columns and the Tab order.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "search/dispatch.h"

namespace trawler::test {
namespace {

using namespace Qt::StringLiterals;

using WindowLayoutTest = WindowTest;

// The window must have no frame, a minimize hint and no maximize hint, a fixed 503 by 390 size,
// and sit centred on the primary screen. The offset uses integer division, so on a 1920 by 1080
// screen the expected position is (708, 345). Its background must match the application palette's
// Button colour.
TEST_F(WindowLayoutTest, FrameSizeAndCentredPlace) {
  const MainWindow& window = Window();
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window.size(), QSize(503, 390));
  // Qt fixes a widget's size by making its minimum and maximum sizes equal, so comparing the two
  // checks that the size is fixed without reading any flag.
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window must not be resizable";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.pos(), QPoint((screen.width() - 503) / 2, (screen.height() - 390) / 2));
  // With no window frame, the geometry including the frame and the client geometry coincide.
  EXPECT_EQ(window.frameGeometry(), window.geometry()) << "no border, no title bar";
  EXPECT_TRUE(window.windowTitle().isEmpty());
  // pixmap(32, 32) is null when the icon holds no usable image, so a missing or unreadable icon
  // file fails here.
  EXPECT_FALSE(window.windowIcon().pixmap(32, 32).isNull()) << "the SVG icon must load";
  EXPECT_EQ(window.palette().color(QPalette::Window),
            QGuiApplication::palette().color(QPalette::Button));
}

// Each control is looked up by object name and checked for its exact class, geometry, visibility,
// enabled state and, for buttons and labels only, its caption. A nonzero pixelHeight means the
// control must carry a pixel-sized font of normal weight. Zero means its font must equal the
// application font in every attribute.
TEST_F(WindowLayoutTest, EveryControlHasItsPlaceCaptionAndFont) {
  struct Case {
    const char* name;
    const char* kind;
    QRect place;
    QString caption;  // for buttons and labels
    int pixelHeight;  // 0: the default GUI font
  };
  const Case cases[] = {
      {"MinimizeButton", "QPushButton", {448, 1, 24, 24}, u"一"_s, 0},
      {"ForumLink", "trawler::HyperlinkBox", {88, 362, 320, 24}, u"trawler 使用说明"_s, 16},
      {"CloseButton", "QPushButton", {476, 1, 24, 24}, u"叉"_s, 0},
      {"NextPageButton", "QPushButton", {360, 1, 80, 24}, u"下一页搜索"_s, 0},
      {"CopyButton", "QPushButton", {24, 300, 32, 40}, u"复制"_s, 0},
      {"TitleEdit", "trawler::TextBox", {35, 226, 461, 46}, {}, 13},
      {"TitleLabel", "QLabel", {5, 232, 35, 24}, u"片名："_s, 0},
      {"AddressEdit", "trawler::TextBox", {59, 273, 437, 87}, {}, 13},
      {"AddressLabel", "QLabel", {4, 273, 64, 24}, u"下载地址："_s, 0},
      {"EngineCombo", "trawler::DropDownCombo", {1, 1, 100, 24}, {}, 16},
      {"ResultList", "trawler::ResultTable", {0, 25, 544, 200}, {}, 16},
      {"SearchButton", "QPushButton", {306, 1, 44, 24}, u"搜索"_s, 0},
      {"KeywordEdit", "QLineEdit", {101, 1, 200, 24}, {}, 0},
  };
  const QFont guiFont = QApplication::font();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // findChild searches all descendants, so the parent check that follows is what pins each
    // control as a direct child of the window.
    auto* control = Window().findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), &Window());
    // className() is the most-derived class with its namespace, so a subclass, or the same class
    // in another namespace, fails this check.
    EXPECT_STREQ(control->metaObject()->className(), c.kind);
    EXPECT_EQ(control->geometry(), c.place);
    // isVisible() is true only when the window and every ancestor are shown, so this also depends
    // on the fixture showing the window.
    EXPECT_TRUE(control->isVisible());
    EXPECT_TRUE(control->isEnabled());
    // qobject_cast yields null for other kinds, so the empty captions given for edits, the combo
    // and the list are never compared.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      EXPECT_EQ(button->text(), c.caption);
      EXPECT_FALSE(button->isDefault());
      EXPECT_FALSE(button->autoDefault());
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->text(), c.caption);
    }
    if (c.pixelHeight != 0) {
      // pixelSize() is -1 for a font set in points, so a point-sized font fails even when it looks
      // the same size.
      EXPECT_EQ(control->font().pixelSize(), c.pixelHeight);
      EXPECT_EQ(control->font().weight(), QFont::Normal);
    } else {
      EXPECT_EQ(control->font(), guiFont);
    }
  }
  // Right after start-up the three edit boxes are empty.
  EXPECT_TRUE(Window().KeywordEdit()->text().isEmpty());
  EXPECT_TRUE(Window().TitleEdit()->toPlainText().isEmpty());
  EXPECT_TRUE(Window().AddressEdit()->toPlainText().isEmpty());
}

TEST_F(WindowLayoutTest, StackingOrderDecidesWhoIsOnTopWhereControlsOverlap) {
  // Children are painted in list order, so the order of the controls among the window's
  // children is the stacking order, lowest first.
  std::vector<std::string> bottomToTop;
  // children() also holds non-widget objects and any child that is a window of its own. Only
  // embedded widgets are kept, in their paint order.
  for (QObject* child : Window().children()) {
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
      bottomToTop.push_back(widget->objectName().toStdString());
    }
  }
  // Where a label and its edit overlap, the edit comes later in this order and so covers the
  // label's right end.
  EXPECT_EQ(bottomToTop, (std::vector<std::string>{
                             "KeywordEdit", "SearchButton", "ResultList", "EngineCombo",
                             "AddressLabel", "AddressEdit", "TitleLabel", "TitleEdit", "CopyButton",
                             "NextPageButton", "CloseButton", "ForumLink", "MinimizeButton"}));

  struct Case {
    QPoint point;
    const char* expected;  // nullptr: the bare surface
  };
  // Each point lies in two overlapping rectangles or in none. For example, (37, 240) is inside
  // TitleLabel's x range of 5 to 39 and inside TitleEdit's x range of 35 to 495, so the upper one,
  // TitleEdit, must answer. The point (303, 10) falls between KeywordEdit's right edge at 300 and
  // SearchButton's left edge at 306.
  const Case cases[] = {
      {{37, 240}, "TitleEdit"},  // the right end of "片名：" lies under TitleEdit
      {{20, 240}, "TitleLabel"},
      {{62, 280}, "AddressEdit"},  // the right end of "下载地址：" lies under AddressEdit
      {{20, 280}, "AddressLabel"},
      {{303, 10}, nullptr},        // gap between KeywordEdit and SearchButton
      {{10, 320}, nullptr},        // left of CopyButton
      {{500, 100}, "ResultList"},  // the list runs on to the window's right edge
      {{40, 372}, nullptr},        // left of ForumLink
      {{200, 372}, "ForumLink"},
  };
  for (const Case& c : cases) {
    // childAt gives null over bare surface. A null control and a null expectation both print as
    // "(surface)", so the two compare equal.
    QWidget* control = ControlOf(Window().childAt(c.point), &Window());
    EXPECT_EQ(control ? control->objectName().toStdString() : std::string("(surface)"),
              c.expected ? c.expected : "(surface)")
        << "at " << c.point.x() << "," << c.point.y();
  }
}

// The combo must be editable and start on its first item. Items 0 to 2 must read "搜索引擎" followed
// by 1 to 3 and carry the values 1 to 3. Any index outside 0 to 2, on either side, must give -1.
TEST_F(WindowLayoutTest, EngineComboShowsTheFirstSiteWithItsValues) {
  QComboBox& combo = *Window().EngineCombo();
  EXPECT_TRUE(combo.isEditable());
  EXPECT_EQ(combo.currentText(), u"搜索引擎1"_s);
  EXPECT_EQ(combo.lineEdit()->text(), u"搜索引擎1"_s);
  // The selected site is one-based: item 0 is site 1, the same numbering as the item values.
  EXPECT_EQ(SelectedSite(Port()), 1);
  ASSERT_EQ(combo.count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(combo.itemText(i), u"搜索引擎"_s + QString::number(i + 1));
    EXPECT_EQ(Port().EngineComboItemValue(i), i + 1);
  }
  EXPECT_EQ(Port().EngineComboItemValue(-1), -1);
  EXPECT_EQ(Port().EngineComboItemValue(3), -1);
}

// The popup must open straight below the 24-pixel field, and field and list together must be 160
// pixels high. Each item must be one font line plus one pixel high, with no gaps: if the font
// height is 18, the items start at y 0, 19 and 38.
TEST_F(WindowLayoutTest, EngineComboDropsDownTo160PixelsWithItemsALineAndAPixelHigh) {
  DropDownCombo& combo = *Window().EngineCombo();
  combo.showPopup();
  // The view's top-level window is the popup, which must be a window separate from the main one.
  QWidget* list = combo.view()->window();
  ASSERT_NE(list, &Window());
  // The server's geometry is only meaningful once the popup is mapped, so the test waits for it to
  // be exposed first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  // Field and list as the X server has them: the list right under the 24-pixel field, the two
  // together 160 pixels high, with three items or any other number.
  const QRect field = XWindowGeometry(Window().winId()).translated(combo.pos());
  const QRect dropped = XWindowGeometry(list->winId());
  EXPECT_EQ(dropped.top(), field.top() + 24);
  // bottom() is inclusive, so one is added to get a height: a field top of 100 and a list bottom
  // of 259 give 160.
  EXPECT_EQ(dropped.bottom() - field.top() + 1, 160);
  EXPECT_EQ(dropped.left(), field.left());

  const int itemHeight = QFontMetrics(combo.font()).height() + 1;
  for (int i = 0; i < combo.count(); ++i) {
    const QRect item = combo.view()->visualRect(combo.model()->index(i, 0));
    EXPECT_EQ(item.height(), itemHeight) << "item " << i;
    EXPECT_EQ(item.top(), i * itemHeight) << "item " << i;
  }
  combo.hidePopup();
}

// The title and the cell hold the same two characters. Their ink boxes can match in width and
// height only when both are drawn in the same font.
TEST_F(WindowLayoutTest, ColumnTitlesAreDrawnInTheRowsFont) {
  ResultTable& list = *Window().ResultList();
  // "片名" in a row's cell under the column titled "片名": the same glyphs in both places.
  Port().SetCellText(Port().AppendRow(), 1, "\xC6\xAC\xC3\xFB");
  const QImage shot = list.grab().toImage();
  const QHeaderView& header = *list.horizontalHeader();
  // The header section of column 1 and the row-0 cell are both mapped into the list's own
  // coordinates, the same coordinates that grab() uses, so one image serves for both.
  const QRect title(header.mapTo(&list, QPoint(header.sectionViewportPosition(1), 0)),
                    QSize(header.sectionSize(1), header.height()));
  const QRect cell = list.visualRect(list.model()->index(0, 1))
                         .translated(list.viewport()->mapTo(&list, QPoint(0, 0)));
  const QRect titleInk = InkBox(shot, title);
  const QRect cellInk = InkBox(shot, cell);
  ASSERT_FALSE(titleInk.isEmpty());
  ASSERT_FALSE(cellInk.isEmpty());
  EXPECT_EQ(titleInk.height(), cellInk.height());
  EXPECT_EQ(titleInk.width(), cellInk.width());
}

// Lines break after a space, or, inside a word longer than a whole line, at the right edge:
// each line holds every word (or, in such a word, every character) that fits.
TEST_F(WindowLayoutTest, TitleAndAddressWrapAfterSpacesAndFillLinesWithLongWords) {
  // The address contains no space, so it can wrap only by being cut at the right edge.
  const QString magnet =
      u"magnet:?xt=urn:btih:2aa4f5a7e209e54b32803d43670971c4c8caaa05&dn=ubuntu-24.04-desktop-"
      u"amd64.iso&tr=udp%3A%2F%2Ftracker.example%3A1337%2Fannounce"_s;
  const struct Case {
    const char* name;
    QString text;
  } cases[] = {
      {"a magnet address: no space at all", magnet},
      {"a short word, then the magnet address", u"magnet: "_s + magnet},
      {"words with punctuation",
       u"ubuntu-24.04 desktop (amd64), live/server: 5.7 GB; "
       u"2024-04-25 [a-b] c/d e:f ubuntu-24.04.1-desktop-amd64.iso "
       u"end"_s},
      {"Chinese between spaces",
       u"乌班图 桌面版 二四点零四 中文名字很长很长很长很长很长很长很长"
       u"很长很长很长很长很长很长很长很长很长 完"_s},
  };
  for (TextBox* box : {Window().AddressEdit(), Window().TitleEdit()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(box->objectName().toStdString() + ": " + c.name);
      // qWait(0) runs pending events, so the layout is up to date before it is read.
      box->SetExactText(c.text);
      QTest::qWait(0);
      const QTextBlock block = box->document()->firstBlock();
      const QTextLayout& layout = *block.layout();
      // Each case must wrap. A single line would leave the per-line checks below with nothing to
      // compare.
      ASSERT_GT(layout.lineCount(), 1);
      // The document's text with the joiners taken out is the box's text; positions in it
      // are kept by mapping each line's end.
      const QString shown = block.text();
      QStringList lines;
      for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // U+034F, the combining grapheme joiner, is removed from every line, so the joined lines
        // can be compared with the text that was set.
        lines << shown.mid(line.textStart(), line.textLength()).remove(QChar(0x034F));
      }
      EXPECT_EQ(lines.join(QString()).toStdString(), c.text.toStdString());
      const QFontMetricsF metrics(box->font());
      const qreal width = layout.lineAt(0).width();
      for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString& next = lines[i + 1];
        SCOPED_TRACE("line " + std::to_string(i) + ": [" + line.toStdString() + "]");
        if (line.endsWith(u' ')) {
          // The next word did not fit on this line.
          const QString word = next.section(u' ', 0, 0);
          // trimmed() also drops the line's trailing space, so exactly one space is put back
          // before the pushed-down word is measured.
          EXPECT_GT(metrics.horizontalAdvance(line.trimmed() + u' ' + word), width);
        } else {
          // Inside a word: only a word longer than a line is cut, and at the full line.
          EXPECT_FALSE(line.contains(u' ')) << "the line should have ended after its last space";
          // A line cut inside a word must be so full that even the next character would overflow
          // it.
          EXPECT_GT(metrics.horizontalAdvance(line + next.front()), width);
        }
      }
    }
  }

  // Seen on the screen: the first line of a magnet address reaches the right edge of the box,
  // short of it by less than one more character.
  TextBox& address = *Window().AddressEdit();
  address.SetExactText(magnet);
  QTest::qWait(0);
  // The viewport's grab and cursorRect() share viewport coordinates, so the caret's top and height
  // pick out the band of the first line.
  const QImage shot = address.viewport()->grab().toImage();
  const QTextLine first = address.document()->firstBlock().layout()->lineAt(0);
  const QRect caret = address.cursorRect(QTextCursor(address.document()));
  const QRect ink = InkBox(shot, QRect(0, caret.top(), shot.width(), caret.height()));
  // The text area ends at the document margin plus the line width. With a margin of 4, a width of
  // 430 and a 'W' advance of 12, the ink must reach at least x 422.
  const qreal textRight = address.document()->documentMargin() + first.width();
  EXPECT_GT(ink.right() + 1, textRight - QFontMetricsF(address.font()).horizontalAdvance(u'W'))
      << "ink ends at x=" << ink.right() << " in a text area ending at x=" << textRight;

  // A selection copied with the keyboard is the box's own text.
  address.setFocus();
  // Ctrl+A selects everything and Ctrl+C copies it. The clipboard must then hold the set text
  // exactly, without the joiners the document carries.
  QTest::keyClick(&address, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&address, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), magnet.toStdString());
}

// No fixture is used here: a freshly created program window is still hidden and already has the
// first item selected.
TEST(ProgramWindowTest, CreatedEventSelectsTheFirstSiteWhileHidden) {
  ProgramWindow program = CreateProgramWindow();
  EXPECT_FALSE(program.window->isVisible());
  EXPECT_EQ(program.window->EngineCombo()->currentIndex(), 0);
}

// Requests past the last item select item 2, so 99 gives site 3. Any negative request selects
// nothing, and the site then reads -1. The final case returns the selection to the first item.
TEST_F(WindowLayoutTest, SettingTheSelectionClampsToTheItems) {
  struct Case {
    int requested;
    int selected;
  };
  // Above the last item selects the last; any negative index selects none.
  const Case cases[] = {{1, 1}, {2, 2}, {3, 2}, {99, 2}, {-1, -1}, {-5, -1}, {0, 0}};
  for (const Case& c : cases) {
    SetComboSelection(*Window().EngineCombo(), c.requested);
    EXPECT_EQ(Window().EngineCombo()->currentIndex(), c.selected) << "requested " << c.requested;
    EXPECT_EQ(SelectedSite(Port()), c.selected < 0 ? -1 : c.selected + 1);
  }
}

// A fresh list has no rows and no selection, which reads as -1. Each of the five header titles and
// the cells of a new row must share that column's width and horizontal alignment.
TEST_F(WindowLayoutTest, ResultListStartsEmptyWithItsFiveColumns) {
  ResultTable& list = *Window().ResultList();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(Port().FirstSelectedRow(), -1);
  struct Column {
    QString title;
    int width;
    Qt::Alignment horizontal;
  };
  const Column columns[] = {{u"序号"_s, 50, Qt::AlignLeft},
                            {u"片名"_s, 200, Qt::AlignHCenter},
                            {u"大小"_s, 100, Qt::AlignHCenter},
                            {u"时间"_s, 150, Qt::AlignHCenter},
                            {u"地址"_s, 50, Qt::AlignLeft}};
  ASSERT_EQ(list.columnCount(), 5);
  // A row is appended only so that its cells' alignment can be checked. On the empty list the new
  // row's index must be 0.
  const int row = Port().AppendRow();
  ASSERT_EQ(row, 0);
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    const QTableWidgetItem* header = list.horizontalHeaderItem(c);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), columns[c].title);
    EXPECT_EQ(list.columnWidth(c), columns[c].width);
    // textAlignment() returns an int. Masking with AlignHorizontal_Mask drops the vertical bits,
    // so only horizontal alignment is compared.
    EXPECT_EQ(Qt::Alignment(header->textAlignment()) & Qt::AlignHorizontal_Mask,
              columns[c].horizontal);
    EXPECT_EQ(Qt::Alignment(list.item(row, c)->textAlignment()) & Qt::AlignHorizontal_Mask,
              columns[c].horizontal);
  }
  EXPECT_TRUE(list.horizontalHeader()->isVisible());
  EXPECT_FALSE(list.verticalHeader()->isVisible());
  EXPECT_TRUE(list.showGrid());
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(list.horizontalHeader()->sectionsMovable());
  EXPECT_FALSE(list.isSortingEnabled());
  EXPECT_EQ(list.frameShape(), QFrame::NoFrame);
}

// Rows are added in the order b, c, a. A click 20 pixels into column 1's header must leave that
// order untouched, select no row and start no search.
TEST_F(WindowLayoutTest, HeaderClicksDoNotSortAndMovedColumnsKeepTheirNumbers) {
  ResultTable& list = *Window().ResultList();
  for (const char* name : {"b", "c", "a"}) {
    const int row = Port().AppendRow();
    Port().SetCellText(row, 1, name);
    Port().SetCellText(row, 4, std::string("link-") + name);
  }
  QHeaderView& header = *list.horizontalHeader();
  const int x = header.sectionViewportPosition(1) + 20;
  QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, QPoint(x, header.height() / 2));
  EXPECT_EQ(Port().GetCellText(0, 1), "b");
  EXPECT_EQ(Port().GetCellText(2, 1), "a");
  EXPECT_EQ(Port().FirstSelectedRow(), -1) << "a header click selects nothing";
  EXPECT_TRUE(startedSites.empty());

  // Dragging "地址" to the front reorders the display only.
  header.moveSection(4, 0);
  EXPECT_EQ(header.visualIndex(4), 0);
  EXPECT_EQ(Port().GetCellText(1, 1), "c");
  EXPECT_EQ(Port().GetCellText(1, 4), "link-c");
}

// The 40 rows overflow the list's height. The list is 544 pixels wide inside a 503-pixel window,
// so a bar at its right edge falls past the window.
TEST_F(WindowLayoutTest, VerticalScrollBarSitsInTheCutOffPart) {
  for (int i = 0; i < 40; ++i) Port().AppendRow();
  const QScrollBar& bar = *Window().ResultList()->verticalScrollBar();
  // The list lays itself out again a moment after rows arrive.
  ASSERT_TRUE(ProcessEventsUntil([&bar] { return bar.isVisible(); }));
  const QPoint barLeft = bar.mapTo(&Window(), QPoint(0, 0));
  EXPECT_GE(barLeft.x(), MainWindow::kWidth) << "the bar must lie outside the window";
}

// Tab visits ten controls and wraps back to KeywordEdit, so the labels and ForumLink are never
// reached. Shift+Tab must walk the same eleven steps in reverse.
TEST_F(WindowLayoutTest, TabVisitsTheControlsInOrderAndShiftTabGoesBack) {
  const std::vector<std::string> forward{
      "KeywordEdit", "SearchButton",   "ResultList",  "EngineCombo",    "AddressEdit", "TitleEdit",
      "CopyButton",  "NextPageButton", "CloseButton", "MinimizeButton", "KeywordEdit"};
  auto focused = [this] {
    QWidget* control = ControlOf(QApplication::focusWidget(), &Window());
    return control ? control->objectName().toStdString() : std::string("(none)");
  };
  ASSERT_EQ(focused(), "KeywordEdit") << "KeywordEdit has the focus when the window appears";
  std::vector<std::string> visited{focused()};
  for (std::size_t i = 1; i < forward.size(); ++i) {
    // Keys go to whichever widget has the focus, which may lie inside a control. focused() reports
    // the control by name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(focused());
  }
  EXPECT_EQ(visited, forward);

  std::vector<std::string> backward{focused()};
  for (std::size_t i = 1; i < forward.size(); ++i) {
    // Qt receives Shift+Tab as Key_Backtab with the Shift modifier.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    backward.push_back(focused());
  }
  EXPECT_EQ(backward, std::vector<std::string>(forward.rbegin(), forward.rend()));
  // Moving the focus through every control must not start any search.
  EXPECT_TRUE(startedSites.empty());
}

}  // namespace
}  // namespace trawler::test
