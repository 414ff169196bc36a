// The query by which a window is asked for the control object behind it: an
// event of the type ControlInstanceEventType() that a control answers by
// naming itself. Windows that are no control leave the answer empty.
#pragma once

#include <QEvent>
#include <QObject>

namespace zelvix::netdata {

// The query's event type, registered with Qt on first use.
QEvent::Type ControlInstanceEventType();

class TControlInstanceEvent : public QEvent {
 public:
  TControlInstanceEvent();
  QObject* control = nullptr;
};

// True when event is the query; the control then names itself in it.
bool AnswerControlInstance(QEvent* event, QObject* control);
// The control object behind window, or nullptr.
QObject* FindControl(QObject* window);

}  // namespace zelvix::netdata
