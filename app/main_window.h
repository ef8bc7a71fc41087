// MainWindow: trawler's one window, 503 x 390, borderless, with its thirteen controls at
// fixed places.
//
// The window lays out and owns the controls and handles what is its own: moving by a press
// on its bare surface or on a label, Escape closing it from any of its controls, minimise and
// Copy. Search, Next page, a left click on the result list and Close are handed to the
// handlers bound with SetHandlers (the program binds them to the search dispatch, the result
// details and the end of the program).
//
// Each control carries its name as its objectName ("KeywordEdit", "ResultList", ...).
//
// The window's title is empty everywhere the window system keeps one (WM_NAME and, under
// X11, _NET_WM_NAME, where Qt would put the program's name), so taskbars show none.
//
// Thread-safety: a widget tree; GUI thread only. Other threads reach the controls through
// QtControlsPort.
#ifndef TRAWLER_APP_MAIN_WINDOW_H_
#define TRAWLER_APP_MAIN_WINDOW_H_

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPoint>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <span>

#include "app/hyperlink_box.h"
#include "search/controls_port.h"
#include "search/site_table.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace trawler {

// A read-only multi-line box (TitleEdit, AddressEdit) that remembers the exact text it was
// given. QPlainTextEdit::toPlainText() normalises line ends and non-breaking spaces, and
// Copy must hand over exactly what was put in the box.
//
// Lines wrap only after a space or a tab; a word longer than a whole line fills the line to
// the right edge and goes on in the next (a magnet address fills every line but its last).
// To get that from Qt's line breaking, the box's document holds the text with a combining
// grapheme joiner (U+034F) at every other place where a line could break, so toPlainText()
// is not the text; a selection copied from the box (keyboard, menu) comes without them. A
// text that holds U+034F itself is shown as it is, with Qt's own breaking.
class TextBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr);

  // Replaces the whole text.
  void SetExactText(const QString& text);
  // The text last set, unchanged.
  [[nodiscard]] const QString& ExactText() const { return text_; }

 protected:
  [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;

 private:
  QString text_;
  bool joinersAdded_ = false;
};

// EngineCombo: an editable combo box whose list, dropped down, makes field and list together
// kDroppedHeight pixels high however few the items are, and whose items are one pixel taller
// than a line of its font (QFontMetrics::height() + 1).
class DropDownCombo : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kDroppedHeight = 160;

  explicit DropDownCombo(QWidget* parent = nullptr);

  void showPopup() override;
};

// The result list: a report-style table that reports every left click inside its rows area
// (on a row or on empty space) after the click has been processed, so that the selection is
// the one the click produced.
//
// The selected row is drawn as selected only while the list has the focus (without it, it
// looks like any other row; the selection itself stays). No cell is marked on its own: no
// focus frame, no look under the pointer. The column titles use the list's font.
//
// While the list has no rows it may carry an outcome line: one line of text, painted in the
// middle of the empty rows area, saying what the last search came to ("没有结果", "无法连接
// ..."). It goes when a row is added or the rows are cleared; with rows nothing is painted.
class ResultTable : public QTableWidget {
  Q_OBJECT

 public:
  explicit ResultTable(QWidget* parent = nullptr);

  // Alignment of the cells and the header of `column` (left, centred, centred, centred,
  // left).
  [[nodiscard]] static Qt::Alignment ColumnAlignment(int column);

  // Adds a row of empty cells after the last; returns its index, -1 on failure.
  int AppendEmptyRow();
  // Deletes every row, and the outcome line with them.
  void ClearRows();
  // Sets the outcome line (empty: none). The line is cut with "…" where it would pass the
  // edge of the rows area.
  void SetOutcomeLine(const QString& line);
  [[nodiscard]] const QString& OutcomeLine() const { return outcomeLine_; }
  // What the last paint of the rows area drew of the outcome line (the text as cut to fit);
  // empty when it drew none. For tests.
  [[nodiscard]] const QString& PaintedOutcomeLine() const { return paintedOutcomeLine_; }
  // Sets one cell; does nothing for a row or column that does not exist.
  void SetCell(int row, int column, const QString& text);
  // The text of one cell; empty for a row or column that does not exist.
  [[nodiscard]] QString Cell(int row, int column) const;
  // The lowest selected row, -1 when none is selected.
  [[nodiscard]] int FirstSelectedRow() const;
  // Whether the selected row is drawn as selected now (the list has the focus).
  [[nodiscard]] bool SelectionShown() const { return selectionShown_; }
  // The colours a selected row is drawn in while it is shown.
  [[nodiscard]] const QPalette& SelectionPalette() const { return selectionPalette_; }

 signals:
  void LeftClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Switches the look of the selected row; the palettes stay as they are.
  void ShowSelection(bool shown);

  bool inDoubleClick_ = false;
  bool selectionShown_ = false;
  QPalette selectionPalette_;
  QString outcomeLine_;
  QString paintedOutcomeLine_;
};

// What the window's buttons and list hand on. An empty function ignores the event.
struct WindowHandlers {
  std::function<void()> onSearchClicked;
  std::function<void()> onNextPageClicked;
  std::function<void()> onResultListClicked;
  // Ends the program at once.
  std::function<void()> onCloseClicked;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 503;
  static constexpr int kHeight = 390;

  // Creates the window hidden, centred on the primary screen, with every control in place.
  // `forumLinkTarget` is what ForumLink opens; `opener` opens it (empty: the desktop's
  // default browser).
  // EngineCombo holds one item per row of `sites`, in order.
  MainWindow(std::span<const SiteDefinition> sites, const QUrl& forumLinkTarget,
             HyperlinkBox::Opener opener = {});

  void SetHandlers(WindowHandlers handlers);

  // Minimises the window; every control keeps its content.
  void OnMinimizeClicked();
  // Puts exactly the text of AddressEdit on the clipboard as plain text (an empty text too).
  void OnCopyClicked();

  // The controls, by their names.
  [[nodiscard]] QLineEdit* KeywordEdit() const { return keywordEdit_; }
  [[nodiscard]] QPushButton* SearchButton() const { return searchButton_; }
  [[nodiscard]] ResultTable* ResultList() const { return resultList_; }
  [[nodiscard]] DropDownCombo* EngineCombo() const { return engineCombo_; }
  [[nodiscard]] QLabel* AddressLabel() const { return addressLabel_; }
  [[nodiscard]] TextBox* AddressEdit() const { return addressEdit_; }
  [[nodiscard]] QLabel* TitleLabel() const { return titleLabel_; }
  [[nodiscard]] TextBox* TitleEdit() const { return titleEdit_; }
  [[nodiscard]] QPushButton* CopyButton() const { return copyButton_; }
  [[nodiscard]] QPushButton* NextPageButton() const { return nextPageButton_; }
  [[nodiscard]] QPushButton* CloseButton() const { return closeButton_; }
  [[nodiscard]] HyperlinkBox* ForumLink() const { return forumLink_; }
  [[nodiscard]] QPushButton* MinimizeButton() const { return minimizeButton_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPushButton* MakeButton(const QString& caption, const char* name, QRect place);

  WindowHandlers handlers_;
  QLineEdit* keywordEdit_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  ResultTable* resultList_ = nullptr;
  DropDownCombo* engineCombo_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  TextBox* addressEdit_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  TextBox* titleEdit_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* nextPageButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  HyperlinkBox* forumLink_ = nullptr;
  QPushButton* minimizeButton_ = nullptr;

  // Moving by hand when the window system refuses a system move (no window manager).
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Sets the current selection of `combo` the way the program's controls do: an index above
// the last item selects the last item, a negative index selects none.
void SetComboSelection(QComboBox& combo, int index);

}  // namespace trawler

#endif  // TRAWLER_APP_MAIN_WINDOW_H_
