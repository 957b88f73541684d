// Visual classes: the control base, alignment, anchors, input focus, tab order and the
// way an event handler runs. Built over Qt Widgets; Qt types stay inside vcl/ (only
// Handle() hands out the QWidget, for tests and pictures).
//
// Properties are getter/setter pairs: Caption()/SetCaption(), Enabled()/SetEnabled().
// Events are public std::function members (OnClick, OnChange, ...), empty by default.
// A control is created with its parent (a form, a panel, a tool bar) and placed with
// SetBounds in the parent's client coordinates. Controls are usually members of their
// form, declared after nothing that they need; a control destroys its own widget.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QWidget;

// The root of the visual classes; the Sender of every event.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A set of flag values of one enumeration: TAnchors{akLeft, akBottom}.
template <class E>
class TFlagSet {
 public:
  TFlagSet() = default;
  TFlagSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= static_cast<unsigned>(v);
  }
  bool Contains(E v) const { return (bits_ & static_cast<unsigned>(v)) != 0; }
  bool operator==(const TFlagSet& o) const { return bits_ == o.bits_; }

 private:
  unsigned bits_ = 0;
};

enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = TFlagSet<TAnchorKind>;

class TWinControl;
class TForm;

// Runs an event handler as the window system runs it: an exception that leaves the
// handler is shown in the application's standard error box (message text, OK) and ends
// only that handler's work. Every event that the operator or a timer starts goes
// through here; events fired by the program itself (Click(), SetChecked) are called
// directly, so that their exceptions reach the caller.
void RunHandler(const std::function<void()>& handler);
// Calls an event when it is set (no error guard).
inline void Fire(const TNotifyEvent& event, TObject* sender) {
  if (event) event(sender);
}

class TControl : public TObject {
 public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  TForm* ParentForm() const;  // the form that holds the control (itself for a form)
  QWidget* Handle() const { return widget_; }

  std::string Name() const { return name_; }
  void SetName(const std::string& name);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  virtual void SetBounds(int left, int top, int width, int height);

  bool Visible() const;  // the control's own flag (a hidden form does not clear it)
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const;
  void SetEnabled(bool v);

  std::string Hint() const { return hint_; }
  void SetHint(const std::string& hint);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

  // Tab order: the position among the windowed controls of the same parent, from 0
  // (labels and tool buttons have none: -1). Setting it moves the control there and
  // renumbers the others, as the designer does. The focus goes round the controls
  // that also have TabStop.
  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);

  // Input focus. Focused() is true when the control is the focus of its window, also
  // while the window itself is not the active one.
  void SetFocus();
  bool Focused() const;
  // A windowed control: it has a tab order and can take the focus.
  virtual bool CanHaveFocus() const { return true; }

  TNotifyEvent OnEnter;
  // The focus moved from the control to another control of its window; not when it
  // goes to the control's own drop-down list, to another window, or away as the
  // window closes.
  TNotifyEvent OnExit;

  // The control that owns a widget (or one of its inner widgets); nullptr for none.
  static TControl* FromHandle(const QWidget* widget);

 protected:
  TControl(TWinControl* parent, QWidget* widget);
  // The widget that receives the focus and the focus events (an inner edit, say).
  virtual QWidget* FocusWidget() const { return widget_; }
  void WatchFocus();  // call once the widget is complete: OnEnter/OnExit

  QWidget* widget_;

 private:
  friend class TWinControl;
  TWinControl* parent_;
  std::string name_;
  std::string hint_;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  bool tabStop_ = true;
};

// A control that holds other controls: aligns them, applies their anchors when its
// client area changes size, keeps their tab order.
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(children_.size()); }
  TControl* Controls(int index) const { return children_.at(index); }
  // The focusable controls of the whole window in tab order (containers unfolded).
  std::vector<TControl*> TabOrderList() const;

  int ClientWidth() const;
  int ClientHeight() const;
  virtual void SetClientWidth(int v);
  virtual void SetClientHeight(int v);
  void SetBounds(int left, int top, int width, int height) override;

  // Lays the aligned children out again (after an Align change, say).
  void Realign();
  // Called by the widget when its size changed by other means (window manager).
  void ClientResized(int newWidth, int newHeight);
  // The Qt widget that holds the children (for the controls' widgets).
  QWidget* ClientHandle() const { return ClientWidget(); }

 protected:
  TWinControl(TWinControl* parent, QWidget* widget);
  // The widget that holds the children (the widget itself unless a subclass says).
  virtual QWidget* ClientWidget() const { return widget_; }
  void RememberClientSize();

 private:
  friend class TControl;
  void AddChild(TControl* c);
  void RemoveChild(TControl* c);
  void ApplyTabOrder();
  void CollectTabOrder(std::vector<TControl*>& out) const;

  std::vector<TControl*> children_;  // creation order
  std::vector<TControl*> tabList_;   // tab order
  int lastClientWidth_ = 0;
  int lastClientHeight_ = 0;
};
