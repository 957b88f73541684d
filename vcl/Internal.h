// Inside the visual classes only: conversions and the widgets with their own events.
#pragma once

#include <QEvent>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "vcl/Controls.h"

namespace vcl_detail {

inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
inline std::string S(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A plain container whose size changes reach its control (alignment, anchors).
class ContainerWidget : public QFrame {
 public:
  explicit ContainerWidget(QWidget* parent) : QFrame(parent) {}
  TWinControl* owner = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;
};

// Sends focus-in and focus-out of a widget to its control's OnEnter / OnExit.
class FocusWatcher : public QObject {
 public:
  FocusWatcher(QObject* parent, TControl* control) : QObject(parent), control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TControl* control_;
};

void ClearFocusIfInside(QWidget* widget);

}  // namespace vcl_detail
