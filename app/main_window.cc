#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/qt_controls_port.h"
#include "app/x11_requests.h"
#include "search/site_table.h"

namespace trawler {
namespace {

// A font of the given character height in pixels, normal weight, no face of its own: the
// face is whatever the default GUI font uses.
QFont PixelFont(int pixels) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  return font;
}

// Black text on white, as the edit boxes and the list show it in every state.
void UseBlackOnWhite(QWidget& widget) {
  QPalette colours = widget.palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  widget.setPalette(colours);
}

struct ColumnLayout {
  const char16_t* title = nullptr;
  int width = 0;
  Qt::Alignment alignment;
};

// Columns 0-4 as the search routines and the click handler count them; they add up to 550
// pixels, wider than the list, so column 4 is cut off until the user narrows or moves one.
constexpr std::array<ColumnLayout, kResultColumns> kColumns{{
    {u"序号", 50, Qt::AlignLeft},
    {u"片名", 200, Qt::AlignHCenter},
    {u"大小", 100, Qt::AlignHCenter},
    {u"时间", 150, Qt::AlignHCenter},
    {u"地址", 50, Qt::AlignLeft},
}};

// U+034F COMBINING GRAPHEME JOINER: no width, no line break before or after it, and no cursor
// stop of its own (it belongs to the character before it).
constexpr QChar kNoBreak(0x034F);

// `text` with kNoBreak at every place where Qt's line breaking could end a line other than
// after a space or a tab: after punctuation ("magnet:?"), around a hyphen, between two
// Chinese characters. With QTextOption::WrapAtWordBoundaryOrAnywhere a line then ends after
// the last space that fits, and a word longer than a whole line fills the line to the right
// edge and goes on in the next.
// Example: "magnet:?xt=urn:btih:0a1b" breaks nowhere but at the right edge of the box.
QString WithBreaksOnlyAfterSpaces(const QString& text) {
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
  QString shown;
  shown.reserve(text.size() + text.size() / 4);
  qsizetype copied = 0;
  for (qsizetype at = lines.toNextBoundary(); at > 0 && at < text.size();
       at = lines.toNextBoundary()) {
    const QChar before = text[at - 1];
    if (before == u' ' || before == u'\t' ||
        lines.boundaryReasons().testFlag(QTextBoundaryFinder::MandatoryBreak)) {
      continue;
    }
    shown.append(QStringView(text).mid(copied, at - copied));
    shown.append(kNoBreak);
    copied = at;
  }
  shown.append(QStringView(text).mid(copied));
  return shown;
}

// Runs a window handler; an empty one ignores the event.
void RunHandler(const std::function<void()>& handler) {
  if (handler) handler();
}

// The items of EngineCombo's list: one pixel taller than a line of the list's font.
class ComboItemDelegate final : public QItemDelegate {
 public:
  using QItemDelegate::QItemDelegate;

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override {
    QSize size = QItemDelegate::sizeHint(option, index);
    size.setHeight(QFontMetrics(option.font).height() + 1);
    return size;
  }
};

// The cells of ResultList. The selection is a whole row and the list has no hot tracking, so
// no single cell is marked: no focus frame on the current cell, no look for the cell under
// the pointer. The selected row is painted in the selection colours only while the list
// shows its selection; the list's own palette has none (see ResultTable::ResultTable).
class ResultCellDelegate final : public QStyledItemDelegate {
 public:
  explicit ResultCellDelegate(ResultTable* list) : QStyledItemDelegate(list), list_(*list) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (list_.SelectionShown()) {
      option->palette = list_.SelectionPalette();
    } else {
      option->state &= ~QStyle::State_Selected;
    }
  }

 private:
  const ResultTable& list_;
};

}  // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // Read-only, but the text can still be selected and copied, from the keyboard too, so the
  // box is a stop of the Tab order.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setTabChangesFocus(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UseBlackOnWhite(*this);
  // The text control paints a selection with the Inactive colours while the box has no
  // focus; making those plain text colours shows the selection only while it has the focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  setPalette(colours);
}

void TextBox::SetExactText(const QString& text) {
  text_ = text;
  // A joiner that the text brings along could not be told from an added one when a selection
  // is copied: such a text keeps Qt's own line breaking.
  joinersAdded_ = !text.contains(kNoBreak);
  setPlainText(joinersAdded_ ? WithBreaksOnlyAfterSpaces(text) : text);
}

QMimeData* TextBox::createMimeDataFromSelection() const {
  QMimeData* copied = QPlainTextEdit::createMimeDataFromSelection();
  if (joinersAdded_ && copied != nullptr) copied->setText(copied->text().remove(kNoBreak));
  return copied;
}

DropDownCombo::DropDownCombo(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new ComboItemDelegate(this));
}

void DropDownCombo::showPopup() {
  QComboBox::showPopup();
  QWidget* popup = view()->window();
  if (popup == window()) return;
  // Field and list together are kDroppedHeight high, however few the items: the list lies
  // under the field, or over it where the screen ends below.
  const QRect field(mapToGlobal(QPoint(0, 0)), size());
  QRect list(popup->x(), field.bottom() + 1, popup->width(), kDroppedHeight - field.height());
  if (const QScreen* shownOn = screen()) {
    const QRect area = shownOn->availableGeometry();
    if (list.bottom() > area.bottom() && field.top() - list.height() >= area.top()) {
      list.moveBottom(field.top() - 1);
    }
  }
  popup->setGeometry(list);
}

ResultTable::ResultTable(QWidget* parent) : QTableWidget(0, kResultColumns, parent) {
  setFont(PixelFont(16));
  // The column titles belong to the list and are drawn in its font: a header does not take
  // its parent's font by itself.
  horizontalHeader()->setFont(font());
  UseBlackOnWhite(*this);
  // The selection colours go only to the cells' painting, and only while the list has the
  // focus. The list's own palette has none, since the view also paints a row's background
  // in it; and it is set once: a new palette for each change of focus would make the style
  // cache the header's pixmaps again each time.
  // The palette as just set, black on white: a member initializer would copy it before that.
  // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer)
  selectionPalette_ = palette();
  QPalette colours = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    colours.setColor(group, QPalette::Highlight, Qt::white);
    colours.setColor(group, QPalette::HighlightedText, Qt::black);
  }
  setPalette(colours);
  setItemDelegate(new ResultCellDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list for the next control instead of walking its cells.
  setTabKeyNavigation(false);
  setSortingEnabled(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(true);
  // Header buttons press like buttons, but nothing listens: no sorting, no column selection.
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < kResultColumns; ++column) {
    const ColumnLayout& layout = kColumns[static_cast<std::size_t>(column)];
    auto* title = new QTableWidgetItem(QString::fromUtf16(layout.title));
    title->setTextAlignment(layout.alignment | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, title);
    setColumnWidth(column, layout.width);
  }
}

Qt::Alignment ResultTable::ColumnAlignment(int column) {
  if (column < 0 || column >= kResultColumns) return Qt::AlignLeft | Qt::AlignVCenter;
  return kColumns[static_cast<std::size_t>(column)].alignment | Qt::AlignVCenter;
}

int ResultTable::AppendEmptyRow() {
  const int row = rowCount();
  insertRow(row);
  if (rowCount() != row + 1) return -1;
  // The first row ends whatever the empty list said.
  SetOutcomeLine({});
  for (int column = 0; column < kResultColumns; ++column) {
    auto* cell = new QTableWidgetItem();
    cell->setTextAlignment(ColumnAlignment(column));
    setItem(row, column, cell);
  }
  return row;
}

void ResultTable::SetCell(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kResultColumns) return;
  QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) {
    cell = new QTableWidgetItem();
    cell->setTextAlignment(ColumnAlignment(column));
    setItem(row, column, cell);
  }
  cell->setText(text);
}

void ResultTable::ClearRows() {
  setRowCount(0);
  SetOutcomeLine({});
}

void ResultTable::SetOutcomeLine(const QString& line) {
  if (line == outcomeLine_) return;
  outcomeLine_ = line;
  viewport()->update();
}

void ResultTable::paintEvent(QPaintEvent* event) {
  QTableWidget::paintEvent(event);
  paintedOutcomeLine_.clear();
  if (rowCount() > 0 || outcomeLine_.isEmpty()) return;
  // One line in the middle of the rows area, in the list's font and text colour; a line
  // wider than the area is cut at its end rather than wrapped or clipped mid-character.
  const QRect area = viewport()->rect().adjusted(8, 0, -8, 0);
  const QString shown = fontMetrics().elidedText(outcomeLine_, Qt::ElideRight, area.width());
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
  paintedOutcomeLine_ = shown;
}

QString ResultTable::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kResultColumns) return {};
  const QTableWidgetItem* cell = item(row, column);
  return cell == nullptr ? QString() : cell->text();
}

int ResultTable::FirstSelectedRow() const {
  int first = -1;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

void ResultTable::ShowSelection(bool shown) {
  if (selectionShown_ == shown) return;
  selectionShown_ = shown;
  // The whole selected row changes its look, not only the current cell that the view
  // repaints on a change of focus.
  viewport()->update();
}

void ResultTable::mousePressEvent(QMouseEvent* event) {
  // Every press starts a new click; only the release that ends a double click is skipped.
  inDoubleClick_ = false;
  QTableWidget::mousePressEvent(event);
}

void ResultTable::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // The second click of a double click is a double click, not another click: it would
  // otherwise fetch the same detail page twice.
  if (inDoubleClick_) {
    inDoubleClick_ = false;
    return;
  }
  emit LeftClicked();
}

void ResultTable::mouseDoubleClickEvent(QMouseEvent* event) {
  inDoubleClick_ = event->button() == Qt::LeftButton;
  QTableWidget::mouseDoubleClickEvent(event);
}

void ResultTable::focusInEvent(QFocusEvent* event) {
  ShowSelection(true);
  QTableWidget::focusInEvent(event);
}

void ResultTable::focusOutEvent(QFocusEvent* event) {
  ShowSelection(false);
  QTableWidget::focusOutEvent(event);
}

MainWindow::MainWindow(std::span<const SiteDefinition> sites, const QUrl& forumLinkTarget,
                       HyperlinkBox::Opener opener)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QString());
  setWindowIcon(QIcon(QStringLiteral(":/trawler/trawler.svg")));
  setFixedSize(kWidth, kHeight);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
  }

  // Created lowest in the stacking order first; each raise() puts the control over those
  // made before it, so where two overlap the later one is drawn on top.
  keywordEdit_ = new QLineEdit(this);
  keywordEdit_->setObjectName(QStringLiteral("KeywordEdit"));
  keywordEdit_->setGeometry(101, 1, 200, 24);
  UseBlackOnWhite(*keywordEdit_);

  searchButton_ = MakeButton(QStringLiteral(u"搜索"), "SearchButton", {306, 1, 44, 24});

  resultList_ = new ResultTable(this);
  resultList_->setObjectName(QStringLiteral("ResultList"));
  // 544 wide in a 503-wide window: the right 41 pixels, and the vertical scroll bar at the
  // list's right edge with them, lie outside the window.
  resultList_->setGeometry(0, 25, 544, 200);

  engineCombo_ = new DropDownCombo(this);
  engineCombo_->setObjectName(QStringLiteral("EngineCombo"));
  engineCombo_->setEditable(true);
  // Typed text never becomes an item: the items and their values are fixed.
  engineCombo_->setInsertPolicy(QComboBox::NoInsert);
  engineCombo_->setFont(PixelFont(16));
  UseBlackOnWhite(*engineCombo_);
  // One item per site of the site table, in its order, valued with the site's id.
  for (const SiteDefinition& site : sites) {
    engineCombo_->addItem(ToQString(site.comboCaption), site.siteId);
  }
  engineCombo_->setCurrentIndex(-1);
  engineCombo_->setGeometry(1, 1, 100, 24);

  addressLabel_ = new QLabel(QStringLiteral(u"下载地址："), this);
  addressLabel_->setObjectName(QStringLiteral("AddressLabel"));
  addressLabel_->setGeometry(4, 273, 64, 24);

  addressEdit_ = new TextBox(this);
  addressEdit_->setObjectName(QStringLiteral("AddressEdit"));
  addressEdit_->setFont(PixelFont(13));
  addressEdit_->setGeometry(59, 273, 437, 87);

  titleLabel_ = new QLabel(QStringLiteral(u"片名："), this);
  titleLabel_->setObjectName(QStringLiteral("TitleLabel"));
  titleLabel_->setGeometry(5, 232, 35, 24);

  titleEdit_ = new TextBox(this);
  titleEdit_->setObjectName(QStringLiteral("TitleEdit"));
  titleEdit_->setFont(PixelFont(13));
  titleEdit_->setGeometry(35, 226, 461, 46);

  copyButton_ = MakeButton(QStringLiteral(u"复制"), "CopyButton", {24, 300, 32, 40});
  nextPageButton_ = MakeButton(QStringLiteral(u"下一页搜索"), "NextPageButton", {360, 1, 80, 24});
  closeButton_ = MakeButton(QStringLiteral(u"叉"), "CloseButton", {476, 1, 24, 24});

  forumLink_ = new HyperlinkBox(QStringLiteral(u"trawler 使用说明"), forumLinkTarget, this,
                                std::move(opener));
  forumLink_->setObjectName(QStringLiteral("ForumLink"));
  forumLink_->setFont(PixelFont(16));
  forumLink_->setGeometry(88, 362, 320, 24);

  minimizeButton_ = MakeButton(QStringLiteral(u"一"), "MinimizeButton", {448, 1, 24, 24});

  for (QLabel* label : {addressLabel_, titleLabel_}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{
           keywordEdit_, searchButton_, resultList_, engineCombo_, addressLabel_, addressEdit_,
           titleLabel_, titleEdit_, copyButton_, nextPageButton_, closeButton_, forumLink_,
           minimizeButton_}) {
    control->raise();
  }

  const std::array<QWidget*, 10> tabOrder{
      keywordEdit_, searchButton_, resultList_,     engineCombo_, addressEdit_,
      titleEdit_,   copyButton_,   nextPageButton_, closeButton_, minimizeButton_};
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  keywordEdit_->setFocus();

  connect(searchButton_, &QPushButton::clicked, this,
          [this] { RunHandler(handlers_.onSearchClicked); });
  connect(nextPageButton_, &QPushButton::clicked, this,
          [this] { RunHandler(handlers_.onNextPageClicked); });
  connect(closeButton_, &QPushButton::clicked, this,
          [this] { RunHandler(handlers_.onCloseClicked); });
  connect(minimizeButton_, &QPushButton::clicked, this, &MainWindow::OnMinimizeClicked);
  connect(copyButton_, &QPushButton::clicked, this, &MainWindow::OnCopyClicked);
  connect(resultList_, &ResultTable::LeftClicked, this,
          [this] { RunHandler(handlers_.onResultListClicked); });

  // Escape closes the window from whichever control has the focus, the combo's edit field
  // included: an application-wide filter sees the key before any control can swallow it.
  qApp->installEventFilter(this);
}

void MainWindow::SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

QPushButton* MainWindow::MakeButton(const QString& caption, const char* name, QRect place) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QString::fromLatin1(name));
  // No default button: Enter never presses a button.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(place);
  return button;
}

void MainWindow::OnMinimizeClicked() { showMinimized(); }

void MainWindow::OnCopyClicked() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(addressEdit_->ExactText(), QClipboard::Clipboard);
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const auto* key =
      event->type() == QEvent::KeyPress ? dynamic_cast<const QKeyEvent*>(event) : nullptr;
  if (key != nullptr && key->key() == Qt::Key_Escape) {
    // Only keys aimed at this window or its controls; a dropped-down combo list is a popup
    // window of its own and closes itself on Escape.
    const auto* target = qobject_cast<QWidget*>(watched);
    if (target != nullptr && target->window() == this) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
  // The native window exists now and is not mapped yet: the window manager and the taskbar
  // never see the name that Qt gave it in place of the empty title.
  ClearTaskbarTitle(*this);
  QWidget::showEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // Only presses on the bare surface and on the labels arrive here: every other control
  // takes its own presses.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && event->buttons().testFlag(Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void SetComboSelection(QComboBox& combo, int index) {
  combo.setCurrentIndex(index < 0 ? -1 : std::min(index, combo.count() - 1));
}

}  // namespace trawler
