// The controls of the kit's windows: label, edit, button, bitmap button, check box,
// list box, check list, combo box, multi-line text box, spin edit, panel, progress bar,
// tool bar with tool buttons and images, timer.
//
// List controls hand out their lines as a TStrings (rtl/Classes.h) that works on the
// widget itself: Items().Add(...) shows the line at once, Get/Count read it back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"

class QTimer;

// A text with "&" before the accelerator letter ("&Fermer"); "&&" is a plain "&".
// ---------------------------------------------------------------- label
class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  void SetAutoSize(bool v) { autoSize_ = v; }
  bool CanHaveFocus() const override { return false; }

 private:
  std::string caption_;
  bool autoSize_ = true;
};

// ---------------------------------------------------------------- edit
class TEdit : public TControl {
 public:
  explicit TEdit(TWinControl* parent);
  std::string Text() const;
  void SetText(const std::string& text);  // fires OnChange when the text changes
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  TNotifyEvent OnChange;  // every change of the text, the program's included
};

// ---------------------------------------------------------------- buttons
class TButton : public TControl {
 public:
  explicit TButton(TWinControl* parent);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // Fires OnClick (directly: an error reaches the caller). The operator's click goes
  // through the error guard.
  virtual void Click();
  TNotifyEvent OnClick;

 protected:
  std::string caption_;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkClose };

// Pictures for buttons and tool buttons, drawn by the class library.
enum TStockImage { siClose, siStop, siStart, siInstall, siOK };

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TWinControl* parent);
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind kind);  // bkClose: a click closes the form after OnClick
  void SetGlyph(TStockImage image);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int n) { numGlyphs_ = n; }
  void Click() override;

 private:
  TBitBtnKind kind_ = bkCustom;
  int numGlyphs_ = 1;
};

// ---------------------------------------------------------------- check box
class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TWinControl* parent);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const;
  // A change of the tick, by the operator or the program, fires OnClick; setting the
  // tick it already has fires nothing.
  void SetChecked(bool v);
  TNotifyEvent OnClick;

 private:
  std::string caption_;
};

// ---------------------------------------------------------------- list box, check list
class TListBox : public TControl {
 public:
  explicit TListBox(TWinControl* parent);
  ~TListBox() override;
  TStrings& Items() { return *items_; }
  const TStrings& Items() const { return *items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  TNotifyEvent OnClick;

 protected:
  TListBox(TWinControl* parent, bool checkable);

 private:
  std::unique_ptr<TStrings> items_;
};

class TCheckListBox : public TListBox {
 public:
  explicit TCheckListBox(TWinControl* parent);
  bool Checked(int index) const;        // EListError when out of range
  void SetChecked(int index, bool v);   // fires nothing
  // A tick changed by the operator (never by the program).
  TNotifyEvent OnClickCheck;
  // For the widget: the operator changed the tick of an item.
  void OperatorChangedCheck();
};

// ---------------------------------------------------------------- combo box
enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
 public:
  explicit TComboBox(TWinControl* parent);
  ~TComboBox() override;
  TStrings& Items() { return *items_; }
  const TStrings& Items() const { return *items_; }
  // csDropDown (default): free text; csDropDownList: only the items.
  void SetStyle(TComboBoxStyle style);
  std::string Text() const;
  void SetText(const std::string& text);
  int ItemIndex() const;
  void SetItemIndex(int index);
  TNotifyEvent OnChange;  // the text changed (the program's changes included)

 protected:
  QWidget* FocusWidget() const override;

 private:
  std::unique_ptr<TStrings> items_;
};

// ---------------------------------------------------------------- memo
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
 public:
  explicit TMemo(TWinControl* parent);
  ~TMemo() override;
  // The lines of the box: Add appends a line and shows it at once; the lines read
  // back as they stand (an empty box has no line).
  TStrings& Lines() { return *lines_; }
  const TStrings& Lines() const { return *lines_; }
  std::string Text() const;
  void SetText(const std::string& text);
  void SetReadOnly(bool v);
  void SetWordWrap(bool v);
  void SetScrollBars(TScrollStyle s);
  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TStrings> lines_;
};

// ---------------------------------------------------------------- spin edit
// A whole-number field with up and down arrows, without bounds.
class TSpinEdit : public TControl {
 public:
  explicit TSpinEdit(TWinControl* parent);
  // The text as a whole number; a text that is none counts as 0.
  int Value() const;
  void SetValue(int v);
  std::string Text() const;
  void SetText(const std::string& text);
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }
  void StepUp();    // the up arrow
  void StepDown();  // the down arrow
  // Every change of the text: typing, the arrows, a value or a text set by the program.
  TNotifyEvent OnChange;

 protected:
  QWidget* FocusWidget() const override;

 private:
  int increment_ = 1;
};

// ---------------------------------------------------------------- panel
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  void SetBevelInner(TBevelCut b);
  void SetBevelOuter(TBevelCut b);
  void SetBevelWidth(int w);

 private:
  void ApplyBevel();
  std::string caption_;
  TBevelCut inner_ = bvNone;
  TBevelCut outer_ = bvRaised;
  int bevelWidth_ = 1;
};

// ---------------------------------------------------------------- progress bar
class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TWinControl* parent);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int Step() const { return step_; }
  void SetMin(int v);
  void SetMax(int v);
  void SetPosition(int v);  // kept within Min..Max
  void SetStep(int v) { step_ = v; }
  void StepIt();            // Position + Step; past Max it starts again from Min
  void StepBy(int delta);

 private:
  void Apply();
  int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

// ---------------------------------------------------------------- images, tool bar
class TImageList : public TObject {
 public:
  explicit TImageList(int width = 16, int height = 16);
  ~TImageList() override;
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const;
  int AddStock(TStockImage image);              // returns its index
  int AddFromFile(const std::string& hostPath);  // PNG, BMP...; -1 when unreadable

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  int width_, height_;
  std::unique_ptr<Impl> impl_;
};

class TToolButton;

class TToolBar : public TWinControl {
 public:
  explicit TToolBar(TWinControl* parent);  // aligned to the top of its parent
  void SetButtonWidth(int w);
  void SetButtonHeight(int h);
  int ButtonWidth() const { return buttonWidth_; }
  int ButtonHeight() const { return buttonHeight_; }
  void SetShowCaptions(bool v);  // captions under the images
  void SetImages(TImageList* images);
  TImageList* Images() const { return images_; }
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  TToolButton* Buttons(int index) const { return buttons_.at(index); }

 private:
  friend class TToolButton;
  void AddButton(TToolButton* b);
  void RemoveButton(TToolButton* b);
  void Relayout();
  int buttonWidth_ = 23, buttonHeight_ = 22;
  bool showCaptions_ = false;
  TImageList* images_ = nullptr;
  std::vector<TToolButton*> buttons_;
};

enum TToolButtonStyle { tbsButton, tbsSeparator };

// A button of a tool bar, placed after the buttons made before it.
class TToolButton : public TControl {
 public:
  explicit TToolButton(TToolBar* toolBar, TToolButtonStyle style = tbsButton);
  ~TToolButton() override;
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  TToolButtonStyle Style() const { return style_; }
  void Click();  // fires OnClick directly
  TNotifyEvent OnClick;
  bool CanHaveFocus() const override { return false; }

 private:
  friend class TToolBar;
  void Refresh();
  TToolBar* toolBar_;
  TToolButtonStyle style_;
  std::string caption_;
  int imageIndex_ = -1;
};

// ---------------------------------------------------------------- timer
class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);  // a timer starts enabled, as the platform's does
  TNotifyEvent OnTimer;     // runs under the error guard

 private:
  void Apply();
  int interval_ = 1000;
  bool enabled_ = true;
  QTimer* timer_;
};
