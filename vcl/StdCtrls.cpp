/*
 * Implements the standard controls on Qt widgets. Each constructor creates its widget inside the
 * parent's client handle, connects the widget's operator signals to the control's events through
 * RunHandler, and watches focus. Changes made by the program block the widget's signals with
 * QSignalBlocker and then either fire the event themselves or stay silent, so the operator's
 * signal path never runs twice for one change. List contents are reached through TStrings adapters
 * over a list widget, a combo box and a plain-text editor, which check each index and throw
 * EListError when it is out of range. Glyphs are drawn in code, the tool bar places its buttons by
 * hand, and the timer wraps a QTimer.
 */
#include "vcl/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "rtl/SysUtils.h"
#include "vcl/Internal.h"

using namespace vcl_detail;

namespace {

[[noreturn]] void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
// Valid indexes run from 0 to count - 1; a count of zero rejects every index.
void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) ListIndexError(index);
}

// "&Fermer" as shown by a label: the accelerator marks removed, "&&" a plain "&".
QString WithoutAccelerators(const std::string& caption) {
  // Example: "&Fermer" shows "Fermer", "A&&B" shows "A&B", and a lone trailing '&' is dropped.
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') ++i;
      else continue;
    }
    out += caption[i];
  }
  return Q(out);
}

// A whole number in decimal, with an optional sign; false otherwise.
bool ParseWholeNumber(const std::string& text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Empty text and a sign alone, such as "-", are not numbers.
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // The cap of INT_MAX + 1 keeps the long long from overflowing on long digit strings and still
    // lets "-2147483648" through, while "2147483648" fails at the check below.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// The lines of a list widget (list box, check list).
class ListWidgetStrings : public TStrings {
 public:
  // A checkable list gives each inserted line an unchecked box.
  ListWidgetStrings(QListWidget* w, bool checkable) : w_(w), checkable_(checkable) {}
  int Count() const override { return w_->count(); }
  std::string Get(int index) const override {
    CheckIndex(index, Count());
    return S(w_->item(index)->text());
  }
  void Put(int index, std::string_view text) override {
    CheckIndex(index, Count());
    // Blocking keeps program edits from emitting itemChanged, which a check list turns into
    // OnClickCheck.
    QSignalBlocker block(w_);
    w_->item(index)->setText(Q(text));
  }
  void Insert(int index, std::string_view text) override {
    // Insert accepts index == Count, which appends.
    if (index < 0 || index > Count()) ListIndexError(index);
    QSignalBlocker block(w_);
    auto* item = new QListWidgetItem(Q(text));
    if (checkable_) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    w_->insertItem(index, item);
    // After an append the new last line is scrolled into view.
    if (index == Count() - 1) w_->scrollToItem(item);
  }
  void Delete(int index) override {
    CheckIndex(index, Count());
    QSignalBlocker block(w_);
    // takeItem hands the item over to the caller, so it is deleted here.
    delete w_->takeItem(index);
  }
  void Clear() override {
    QSignalBlocker block(w_);
    w_->clear();
  }

 private:
  QListWidget* w_;
  bool checkable_;
};

// The items of a combo box; its edit text stays as it is.
class ComboStrings : public TStrings {
 public:
  explicit ComboStrings(QComboBox* w) : w_(w) {}
  int Count() const override { return w_->count(); }
  std::string Get(int index) const override {
    CheckIndex(index, Count());
    return S(w_->itemText(index));
  }
  void Put(int index, std::string_view text) override {
    CheckIndex(index, Count());
    // A change of items can change the current item and with it the edit text; Keep puts the text
    // that was there back.
    Keep keep(w_);
    w_->setItemText(index, Q(text));
  }
  void Insert(int index, std::string_view text) override {
    if (index < 0 || index > Count()) ListIndexError(index);
    Keep keep(w_);
    w_->insertItem(index, Q(text));
  }
  void Delete(int index) override {
    CheckIndex(index, Count());
    Keep keep(w_);
    w_->removeItem(index);
  }
  void Clear() override {
    QSignalBlocker block(w_);
    w_->clear();
  }

 private:
  // Keeps the edit text of a free-text box across a change of the items.
  struct Keep {
    // Member order matters: the blocker exists before the text is read, and the destructor body
    // restores the text while signals are still blocked, so no OnChange follows.
    explicit Keep(QComboBox* c) : c_(c), block_(c), text_(c->currentText()) {}
    ~Keep() {
      if (c_->isEditable()) c_->setEditText(text_);
    }
    QComboBox* c_;
    QSignalBlocker block_;
    QString text_;
  };
  QComboBox* w_;
};

// The lines of a multi-line text box. An empty document holds no line, unless an
// empty line was put there (then it holds that one line).
class MemoStrings : public TStrings {
 public:
  explicit MemoStrings(QPlainTextEdit* w) : w_(w) {}
  int Count() const override {
    QTextDocument* d = w_->document();
    // A document always keeps one block, so blockCount alone would report one line for an empty
    // memo; the flag tells an empty line apart from no line. Example: Insert(0, "") into an empty
    // memo leaves the document empty but sets the flag, so Count is 1.
    if (d->isEmpty()) return emptyLine_ ? 1 : 0;
    return d->blockCount();
  }
  std::string Get(int index) const override {
    CheckIndex(index, Count());
    if (w_->document()->isEmpty()) return {};
    return S(w_->document()->findBlockByNumber(index).text());
  }
  void Put(int index, std::string_view text) override {
    CheckIndex(index, Count());
    // The line from its start to its end is selected and replaced by the new text.
    QTextCursor c(w_->document()->findBlockByNumber(index));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(Q(text));
    // A document left empty after Put can only have had that one line, so passing 1 is always
    // right.
    Settle(1);
  }
  void Extend(int index, std::string_view text) override {
    CheckIndex(index, Count());
    QTextCursor c(w_->document()->findBlockByNumber(index));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(Q(text));
    Settle(Count());
  }
  void Insert(int index, std::string_view text) override {
    const int n = Count();
    if (index < 0 || index > n) ListIndexError(index);
    QTextDocument* d = w_->document();
    if (n == 0) {
      QTextCursor c(d);
      // Into an empty document the text goes into its single block.
      c.insertText(Q(text));
    } else if (index == n) {
      QTextCursor c(d);
      // An append adds a line break after the last line, then the text.
      c.movePosition(QTextCursor::End);
      c.insertBlock();
      c.insertText(Q(text));
    } else {
      // In the middle the text goes at the start of line index, followed by a break. Example:
      // lines "a", "b" and Insert(1, "x") give "xb", then "x" and "b".
      QTextCursor c(d->findBlockByNumber(index));
      c.insertText(Q(text));
      c.insertBlock();
    }
    Settle(n + 1);
    // Only an append scrolls, to show the new last line.
    if (index == n) w_->verticalScrollBar()->setValue(w_->verticalScrollBar()->maximum());
  }
  void Delete(int index) override {
    const int n = Count();
    CheckIndex(index, n);
    QTextDocument* d = w_->document();
    if (n == 1) {
      d->clear();
    } else if (index < n - 1) {
      QTextCursor c(d->findBlockByNumber(index));
      // Removes from the start of the line to the start of the next, taking the line and its
      // break.
      c.setPosition(d->findBlockByNumber(index + 1).position(), QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      // The last line has no break after it, so the break before it is removed along with it, from
      // the end of the previous line to the end of the document.
      QTextCursor c(d->findBlockByNumber(index - 1));
      c.movePosition(QTextCursor::EndOfBlock);
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    // Example: deleting the second of two lines, the first empty, leaves an empty document that
    // holds one empty line.
    Settle(n - 1);
  }
  void Clear() override {
    w_->document()->clear();
    emptyLine_ = false;
  }

 private:
  // After a change that leaves `lines` lines: an empty document then holds one empty line.
  void Settle(int lines) { emptyLine_ = w_->document()->isEmpty() && lines == 1; }
  QPlainTextEdit* w_;
  bool emptyLine_ = false;
};

QPixmap StockPixmap(TStockImage image, int width, int height) {
  // The pixmap starts transparent and each shape is drawn inside a rectangle inset by 15% on every
  // side; at 16x16 that is (2.4, 2.4) with size 11.2 by 11.2. An image without a case here stays
  // fully transparent.
  QPixmap pm(width, height);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(width * 0.15, height * 0.15, width * 0.7, height * 0.7);
  switch (image) {
    case siStart: {
      // A triangle from the left corners to the middle of the right side, filled and then
      // outlined.
      QPainterPath path;
      path.moveTo(r.left(), r.top());
      path.lineTo(r.right(), r.center().y());
      path.lineTo(r.left(), r.bottom());
      path.closeSubpath();
      p.fillPath(path, QColor(0x2e, 0x9d, 0x3c));
      p.setPen(QPen(QColor(0x1b, 0x5e, 0x24), 1.5));
      p.drawPath(path);
      break;
    }
    case siStop:
      p.setBrush(QColor(0xc6, 0x28, 0x28));
      p.setPen(QPen(QColor(0x7f, 0x16, 0x16), 1.5));
      p.drawRoundedRect(r, 3, 3);
      break;
    case siClose:
      p.setBrush(QColor(0x8d, 0x6e, 0x63));
      p.setPen(QPen(QColor(0x4e, 0x34, 0x2e), 1.5));
      // A rectangle 60% as wide as the area, centred, with a small circle near its right side.
      p.drawRect(QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height()));
      p.setBrush(QColor(0xff, 0xd5, 0x4f));
      p.drawEllipse(QPointF(r.left() + r.width() * 0.65, r.center().y()), width * 0.04, height * 0.04);
      break;
    case siInstall:
      p.setBrush(QColor(0x19, 0x76, 0xd2));
      p.setPen(Qt::NoPen);
      // A bar along the bottom fifth, with an arrow above it whose point is three quarters of the
      // way down.
      p.drawRect(QRectF(r.left(), r.bottom() - r.height() * 0.2, r.width(), r.height() * 0.2));
      {
        QPainterPath arrow;
        arrow.moveTo(r.center().x() - r.width() * 0.15, r.top());
        arrow.lineTo(r.center().x() + r.width() * 0.15, r.top());
        arrow.lineTo(r.center().x() + r.width() * 0.15, r.top() + r.height() * 0.4);
        arrow.lineTo(r.center().x() + r.width() * 0.35, r.top() + r.height() * 0.4);
        arrow.lineTo(r.center().x(), r.top() + r.height() * 0.75);
        arrow.lineTo(r.center().x() - r.width() * 0.35, r.top() + r.height() * 0.4);
        arrow.lineTo(r.center().x() - r.width() * 0.15, r.top() + r.height() * 0.4);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(0x19, 0x76, 0xd2));
      }
      break;
    case siOK:
      p.setPen(QPen(QColor(0x2e, 0x9d, 0x3c), width * 0.12, Qt::SolidLine, Qt::RoundCap));
      // Two strokes meeting at 40% of the width on the bottom edge form a check mark.
      p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom()));
      p.drawLine(QPointF(r.left() + r.width() * 0.4, r.bottom()), QPointF(r.right(), r.top()));
      break;
  }
  return pm;
}

}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel(parent->ClientHandle())) {
  // Plain text keeps a caption from being read as rich text.
  static_cast<QLabel*>(widget_)->setTextFormat(Qt::PlainText);
  SetTabStop(false);
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  auto* l = static_cast<QLabel*>(widget_);
  // The caption keeps its accelerator marks; only the shown text loses them.
  l->setText(WithoutAccelerators(caption));
  if (autoSize_) l->adjustSize();
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TWinControl* parent) : TControl(parent, new QLineEdit(parent->ClientHandle())) {
  // textEdited is emitted for the operator's typing but not for setText, so this path and SetText
  // never both fire for one change.
  QObject::connect(static_cast<QLineEdit*>(widget_), &QLineEdit::textEdited, widget_,
                   [this] { RunHandler([this] { Fire(OnChange, this); }); });
  WatchFocus();
}

std::string TEdit::Text() const { return S(static_cast<QLineEdit*>(widget_)->text()); }

void TEdit::SetText(const std::string& text) {
  auto* e = static_cast<QLineEdit*>(widget_);
  // Example: setting the text it already holds fires no OnChange.
  if (e->text() == Q(text)) return;
  {
    QSignalBlocker block(e);
    e->setText(Q(text));
  }
  // The program's change fires OnChange directly, not through RunHandler.
  Fire(OnChange, this);
}

bool TEdit::ReadOnly() const { return static_cast<QLineEdit*>(widget_)->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { static_cast<QLineEdit*>(widget_)->setReadOnly(v); }

// ---------------------------------------------------------------- TButton, TBitBtn

TButton::TButton(TWinControl* parent) : TControl(parent, new QPushButton(parent->ClientHandle())) {
  QObject::connect(static_cast<QPushButton*>(widget_), &QPushButton::clicked, widget_,
                   [this] { RunHandler([this] { Click(); }); });
  WatchFocus();
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  static_cast<QPushButton*>(widget_)->setText(Q(caption));
}

void TButton::Click() { Fire(OnClick, this); }

TBitBtn::TBitBtn(TWinControl* parent) : TButton(parent) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  // Other kinds leave the current glyph as it is.
  if (kind == bkClose) SetGlyph(siClose);
  if (kind == bkOK) SetGlyph(siOK);
  if (kind == bkCancel) SetGlyph(siStop);
}

void TBitBtn::SetGlyph(TStockImage image) {
  auto* b = static_cast<QPushButton*>(widget_);
  b->setIcon(QIcon(StockPixmap(image, 16, 16)));
  b->setIconSize(QSize(16, 16));
}

void TBitBtn::Click() {
  TButton::Click();
  // The close happens after OnClick, and runs the form's OnCloseQuery and OnClose like any other
  // close.
  if (kind_ == bkClose)
    if (TForm* f = ParentForm()) f->Close();
}

// ---------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TWinControl* parent) : TControl(parent, new QCheckBox(parent->ClientHandle())) {
  // clicked is emitted for the operator's toggle, not for setChecked, so SetChecked fires OnClick
  // itself.
  QObject::connect(static_cast<QCheckBox*>(widget_), &QCheckBox::clicked, widget_,
                   [this] { RunHandler([this] { Fire(OnClick, this); }); });
  WatchFocus();
}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  static_cast<QCheckBox*>(widget_)->setText(Q(caption));
}

bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(widget_)->isChecked(); }

void TCheckBox::SetChecked(bool v) {
  auto* c = static_cast<QCheckBox*>(widget_);
  // A program change fires OnClick as the operator's click would; setting the current state fires
  // nothing.
  if (c->isChecked() == v) return;
  {
    QSignalBlocker block(c);
    c->setChecked(v);
  }
  Fire(OnClick, this);
}

// ---------------------------------------------------------------- TListBox, TCheckListBox

TListBox::TListBox(TWinControl* parent) : TListBox(parent, false) {}

TListBox::TListBox(TWinControl* parent, bool checkable)
    : TControl(parent, new QListWidget(parent->ClientHandle())),
      items_(std::make_unique<ListWidgetStrings>(static_cast<QListWidget*>(widget_), checkable)) {
  QObject::connect(static_cast<QListWidget*>(widget_), &QListWidget::itemClicked, widget_,
                   [this] { RunHandler([this] { Fire(OnClick, this); }); });
  WatchFocus();
}

TListBox::~TListBox() = default;

// -1 when no row is current.
int TListBox::ItemIndex() const { return static_cast<QListWidget*>(widget_)->currentRow(); }
void TListBox::SetItemIndex(int index) {
  auto* l = static_cast<QListWidget*>(widget_);
  // Selecting from the program fires no OnClick.
  QSignalBlocker block(l);
  l->setCurrentRow(index);
}

TCheckListBox::TCheckListBox(TWinControl* parent) : TListBox(parent, true) {
  // Program changes of items and checks block the list's signals, so what arrives here comes from
  // the operator.
  QObject::connect(static_cast<QListWidget*>(widget_), &QListWidget::itemChanged, widget_,
                   [this] { OperatorChangedCheck(); });
}

bool TCheckListBox::Checked(int index) const {
  CheckIndex(index, Items().Count());
  return static_cast<QListWidget*>(widget_)->item(index)->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool v) {
  CheckIndex(index, Items().Count());
  auto* l = static_cast<QListWidget*>(widget_);
  QSignalBlocker block(l);
  l->item(index)->setCheckState(v ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::OperatorChangedCheck() {
  RunHandler([this] { Fire(OnClickCheck, this); });
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(TWinControl* parent) : TControl(parent, new QComboBox(parent->ClientHandle())) {
  auto* c = static_cast<QComboBox*>(widget_);
  // A new combo box takes free text, and NoInsert keeps Enter from adding the typed text as an
  // item.
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  items_ = std::make_unique<ComboStrings>(c);
  QObject::connect(c, &QComboBox::editTextChanged, widget_, [this] {
    // Only the operator's typing reaches here: the program's changes block the signals.
    RunHandler([this] { Fire(OnChange, this); });
  });
  QObject::connect(c, &QComboBox::activated, widget_, [this] {
    // An editable box already reports changes through editTextChanged, so only a fixed list fires
    // here, when the operator picks an item.
    if (!static_cast<QComboBox*>(widget_)->isEditable()) RunHandler([this] { Fire(OnChange, this); });
  });
  WatchFocus();
}

TComboBox::~TComboBox() = default;

QWidget* TComboBox::FocusWidget() const { return widget_; }

void TComboBox::SetStyle(TComboBoxStyle style) {
  // Switching between editable and fixed can change the text, which fires no OnChange here.
  QSignalBlocker block(widget_);
  static_cast<QComboBox*>(widget_)->setEditable(style == csDropDown);
}

std::string TComboBox::Text() const { return S(static_cast<QComboBox*>(widget_)->currentText()); }

void TComboBox::SetText(const std::string& text) {
  auto* c = static_cast<QComboBox*>(widget_);
  if (c->currentText() == Q(text)) return;
  {
    QSignalBlocker block(c);
    if (c->isEditable()) {
      c->setEditText(Q(text));
    } else {
      // A fixed list only takes text that matches an item; other text changes nothing and fires no
      // OnChange.
      const int i = c->findText(Q(text));
      if (i < 0) return;
      c->setCurrentIndex(i);
    }
  }
  Fire(OnChange, this);
}

int TComboBox::ItemIndex() const {
  auto* c = static_cast<QComboBox*>(widget_);
  const int i = c->currentIndex();
  // Example: with item "Lyon" current and the operator typing "Ly", the index is -1.
  if (i >= 0 && c->itemText(i) != c->currentText()) return -1;
  return i;
}

void TComboBox::SetItemIndex(int index) {
  auto* c = static_cast<QComboBox*>(widget_);
  QSignalBlocker block(c);
  c->setCurrentIndex(index);
  // A negative index in a free-text box also empties the edit text.
  if (index < 0 && c->isEditable()) c->setEditText(QString());
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(TWinControl* parent) : TControl(parent, new QPlainTextEdit(parent->ClientHandle())) {
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  lines_ = std::make_unique<MemoStrings>(e);
  // The memo's line adapter does not block signals, so program changes reach OnChange too, not
  // only the operator's typing.
  QObject::connect(e, &QPlainTextEdit::textChanged, widget_, [this] {
    if (OnChange) RunHandler([this] { OnChange(this); });
  });
  WatchFocus();
}

TMemo::~TMemo() = default;

std::string TMemo::Text() const { return lines_->Text(); }
void TMemo::SetText(const std::string& text) {
  lines_->Clear();
  lines_->SetText(text);
}
void TMemo::SetReadOnly(bool v) { static_cast<QPlainTextEdit*>(widget_)->setReadOnly(v); }
void TMemo::SetWordWrap(bool v) {
  static_cast<QPlainTextEdit*>(widget_)->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth
                                                           : QPlainTextEdit::NoWrap);
}
void TMemo::SetScrollBars(TScrollStyle s) {
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  const bool h = s == ssHorizontal || s == ssBoth, v = s == ssVertical || s == ssBoth;
  e->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  e->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// ---------------------------------------------------------------- TSpinEdit

namespace {
class SpinWidget : public QWidget {
 public:
  explicit SpinWidget(QWidget* parent) : QWidget(parent) {
    // The edit fills the row, with two 16-pixel arrow buttons stacked on its right; the buttons
    // take no focus, so clicking them leaves focus in the edit, which is the focus proxy.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit = new QLineEdit(this);
    edit->setText("0");
    row->addWidget(edit);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
      b->setFocusPolicy(Qt::NoFocus);
      b->setFixedWidth(16);
      b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
      arrows->addWidget(b);
    }
    row->addLayout(arrows);
    setFocusProxy(edit);
  }
  QLineEdit* edit;
  QToolButton* up;
  QToolButton* down;
};
}  // namespace

TSpinEdit::TSpinEdit(TWinControl* parent) : TControl(parent, new SpinWidget(parent->ClientHandle())) {
  auto* w = static_cast<SpinWidget*>(widget_);
  QObject::connect(w->edit, &QLineEdit::textEdited, widget_,
                   [this] { RunHandler([this] { Fire(OnChange, this); }); });
  QObject::connect(w->up, &QToolButton::clicked, widget_, [this] { RunHandler([this] { StepUp(); }); });
  QObject::connect(w->down, &QToolButton::clicked, widget_,
                   [this] { RunHandler([this] { StepDown(); }); });
  WatchFocus();
}

QWidget* TSpinEdit::FocusWidget() const { return static_cast<SpinWidget*>(widget_)->edit; }

int TSpinEdit::Value() const {
  int v = 0;
  // Text that is not a whole number counts as 0. Example: "12a" and "" both give 0.
  return ParseWholeNumber(Text(), v) ? v : 0;
}
void TSpinEdit::SetValue(int v) { SetText(std::to_string(v)); }
std::string TSpinEdit::Text() const { return S(static_cast<SpinWidget*>(widget_)->edit->text()); }

void TSpinEdit::SetText(const std::string& text) {
  QLineEdit* e = static_cast<SpinWidget*>(widget_)->edit;
  if (e->text() == Q(text)) return;
  {
    QSignalBlocker block(e);
    e->setText(Q(text));
  }
  Fire(OnChange, this);
}

// The sum is taken in long long and capped, so stepping never overflows. Example: INT_MAX - 1 with
// an increment of 5 gives INT_MAX; non-numeric text steps from 0.
void TSpinEdit::StepUp() { SetValue(static_cast<int>(std::min<long long>(INT_MAX, 1LL * Value() + increment_))); }
void TSpinEdit::StepDown() { SetValue(static_cast<int>(std::max<long long>(INT_MIN, 1LL * Value() - increment_))); }

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new ContainerWidget(parent->ClientHandle())) {
  // The owner link lets size changes of the panel reach its aligned and anchored children.
  static_cast<ContainerWidget*>(widget_)->owner = this;
  RememberClientSize();
  ApplyBevel();
  SetTabStop(false);
}

void TPanel::SetCaption(const std::string& caption) { caption_ = caption; }
void TPanel::SetBevelInner(TBevelCut b) {
  inner_ = b;
  ApplyBevel();
}
void TPanel::SetBevelOuter(TBevelCut b) {
  outer_ = b;
  ApplyBevel();
}
void TPanel::SetBevelWidth(int w) {
  bevelWidth_ = w;
  ApplyBevel();
}

void TPanel::ApplyBevel() {
  auto* f = static_cast<QFrame*>(widget_);
  // Only one bevel is drawn, and the inner one wins. Example: inner bvNone and outer bvLowered
  // give a sunken frame; inner bvRaised and outer bvLowered give a raised one.
  const TBevelCut shown = inner_ != bvNone ? inner_ : outer_;
  if (inner_ == bvNone && outer_ == bvNone) {
    f->setFrameStyle(QFrame::NoFrame);
  } else {
    f->setFrameStyle(QFrame::Panel | (shown == bvLowered ? QFrame::Sunken : QFrame::Raised));
    f->setLineWidth(bevelWidth_);
  }
}

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TWinControl* parent) : TControl(parent, new QProgressBar(parent->ClientHandle())) {
  static_cast<QProgressBar*>(widget_)->setTextVisible(false);
  SetTabStop(false);
  widget_->setFocusPolicy(Qt::NoFocus);
  Apply();
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  // The setters keep min at or below max, which std::clamp in Apply requires. Example: max 10 and
  // SetMin(20) make both 20.
  if (max_ < min_) max_ = min_;
  Apply();
}
void TProgressBar::SetMax(int v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  Apply();
}
void TProgressBar::SetPosition(int v) {
  position_ = v;
  Apply();
}
void TProgressBar::StepBy(int delta) {
  position_ += delta;
  Apply();
}
void TProgressBar::StepIt() {
  long long next = 1LL * position_ + step_;
  // Stepping past the maximum wraps to the minimum with the overshoot less one. Example: range 0
  // to 100, position 95, step 10 gives 105, then 0 + (105 - 100 - 1) = 4.
  if (next > max_) next = min_ + (next - max_ - 1);
  position_ = static_cast<int>(next);
  Apply();
}

void TProgressBar::Apply() {
  // A wrapped value still above the maximum is caught here.
  position_ = std::clamp(position_, min_, max_);
  auto* b = static_cast<QProgressBar*>(widget_);
  if (max_ > min_) {
    b->setRange(min_, max_);
    b->setValue(position_);
  } else {  // an empty range shows an empty bar, never the busy indicator
    b->setRange(0, 1);
    b->setValue(0);
  }
}

// ---------------------------------------------------------------- TImageList

struct TImageList::Impl {
  std::vector<QPixmap> images;
};

TImageList::TImageList(int width, int height)
    : width_(width), height_(height), impl_(std::make_unique<Impl>()) {}
TImageList::~TImageList() = default;
int TImageList::Count() const { return static_cast<int>(impl_->images.size()); }

int TImageList::AddStock(TStockImage image) {
  impl_->images.push_back(StockPixmap(image, width_, height_));
  // Returns the index of the new image.
  return Count() - 1;
}

int TImageList::AddFromFile(const std::string& hostPath) {
  QPixmap pm;
  // A file that cannot be loaded adds nothing.
  if (!pm.load(Q(hostPath))) return -1;
  // The aspect ratio is kept, so the image may fall short in one dimension. Example: 32x16 scaled
  // into 16x16 becomes 16x8.
  impl_->images.push_back(pm.scaled(width_, height_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

// ---------------------------------------------------------------- TToolBar, TToolButton

TToolBar::TToolBar(TWinControl* parent) : TWinControl(parent, new ContainerWidget(parent->ClientHandle())) {
  static_cast<ContainerWidget*>(widget_)->owner = this;
  SetTabStop(false);
  // The platform's small tool-bar font, so that a caption fits a narrow button.
  QFont font = widget_->font();
  // The tool bar's font is 85% of its inherited size.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  widget_->setFont(font);
  // Buttons sit at y = 2, so the bar is 4 pixels taller than a button, leaving 2 above and 2
  // below.
  SetHeight(buttonHeight_ + 4);
  SetAlign(alTop);
  RememberClientSize();
}

void TToolBar::SetButtonWidth(int w) {
  buttonWidth_ = w;
  Relayout();
}
void TToolBar::SetButtonHeight(int h) {
  buttonHeight_ = h;
  SetHeight(h + 4);
  Relayout();
}
void TToolBar::SetShowCaptions(bool v) {
  showCaptions_ = v;
  Relayout();
}
void TToolBar::SetImages(TImageList* images) {
  images_ = images;
  Relayout();
}

void TToolBar::AddButton(TToolButton* b) {
  buttons_.push_back(b);
  Relayout();
}
void TToolBar::RemoveButton(TToolButton* b) {
  // The remaining buttons keep their places; there is no relayout here.
  buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), b), buttons_.end());
}

void TToolBar::Relayout() {
  // Buttons are placed left to right from x = 2 in the order they were added. Example: with
  // buttons 23 wide, a button, a separator and a button start at 2, 25 and 33.
  int x = 2;
  for (TToolButton* b : buttons_) {
    // Each button is refreshed first, so it reflects the bar's current image list and caption
    // setting.
    b->Refresh();
    const int w = b->style_ == tbsSeparator ? 8 : buttonWidth_;
    b->Handle()->setGeometry(x, 2, w, buttonHeight_);
    x += w;
  }
}

TToolButton::TToolButton(TToolBar* toolBar, TToolButtonStyle style)
    : TControl(toolBar, style == tbsSeparator ? static_cast<QWidget*>(new QFrame(toolBar->ClientHandle()))
                                              : new QToolButton(toolBar->ClientHandle())),
      toolBar_(toolBar), style_(style) {
  SetTabStop(false);
  widget_->setFocusPolicy(Qt::NoFocus);
  if (style_ == tbsSeparator) {
    static_cast<QFrame*>(widget_)->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  } else {
    auto* b = static_cast<QToolButton*>(widget_);
    b->setAutoRaise(true);
    QObject::connect(b, &QToolButton::clicked, widget_, [this] { RunHandler([this] { Click(); }); });
  }
  // Registering lays out the bar again, so buttons line up in the order they are created.
  toolBar_->AddButton(this);
}

TToolButton::~TToolButton() {
  if (toolBar_) toolBar_->RemoveButton(this);
}

void TToolButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  Refresh();
}
void TToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  Refresh();
}
void TToolButton::Click() { Fire(OnClick, this); }

void TToolButton::Refresh() {
  if (style_ == tbsSeparator) return;
  auto* b = static_cast<QToolButton*>(widget_);
  b->setText(Q(caption_));
  TImageList* images = toolBar_->Images();
  // With no image list or an index out of range, the button shows no icon.
  if (images && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
    b->setIcon(QIcon(images->impl().images[static_cast<size_t>(imageIndex_)]));
    b->setIconSize(QSize(images->Width(), images->Height()));
  } else {
    b->setIcon(QIcon());
  }
  // With captions on, the text goes under the icon; otherwise only the icon is shown.
  b->setToolButtonStyle(toolBar_->showCaptions_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer() : timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    if (OnTimer) RunHandler([this] { OnTimer(this); });
  });
  Apply();
}

TTimer::~TTimer() { delete timer_; }

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Apply();
}
void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  Apply();
}
void TTimer::Apply() {
  // start restarts the countdown, so changing the interval of a running timer begins a fresh
  // period. Example: an interval of 0 keeps the timer stopped even when enabled.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
  else timer_->stop();
}
