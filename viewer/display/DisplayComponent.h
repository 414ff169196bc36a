// The base of display components that a host places on a form and drives
// through a fixed set of operations: start, stop, pause, resume and a
// periodic refresh tick. The base draws nothing and does nothing in them.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <vector>

namespace zelvix::viewer {

class TGraphicComponent;

// A host's list of its components; a component removes itself when it goes.
struct TGraphicComponentRegistry {
  std::vector<TGraphicComponent*> Components;
  int Count() const { return static_cast<int>(Components.size()); }
};

// Removes every occurrence of Component from Registry.
void Unregister(TGraphicComponentRegistry& Registry, const TGraphicComponent* Component);

struct TAreaGroup {
  int A = 0;
  int B = 0;
  QRect R;
};

class TGraphicComponent : public QWidget {
 public:
  // Registry may be null (the viewer passes none); Owner becomes the Qt parent.
  TGraphicComponent(TGraphicComponentRegistry* Registry, QWidget* Owner);
  ~TGraphicComponent() override;

  virtual void SetPrimaryArea(int A, int B, const QRect& R);
  virtual void SetSecondaryArea(int A, int B, const QRect& R);
  virtual QPoint GetDefaultSize() const;
  virtual void SetParentControl(QWidget* Parent);
  virtual void StartDisplay() {}
  virtual void StopDisplay() {}
  virtual void Pause() {}
  virtual void Resume() {}
  virtual void FastUpdate() {}
  virtual void PlainHook() {}
  virtual void ArgumentHook(int, int, int) {}

  const TAreaGroup& PrimaryArea() const { return primaryArea_; }
  const TAreaGroup& SecondaryArea() const { return secondaryArea_; }
  const QFont& ComponentFont() const { return font_; }
  const QColor& FontColor() const { return fontColor_; }
  const QBrush& Brush() const { return brush_; }

 private:
  TGraphicComponentRegistry* registry_;
  QFont font_;
  QColor fontColor_{Qt::white};
  QBrush brush_{Qt::black};
  TAreaGroup primaryArea_;
  TAreaGroup secondaryArea_;
};

}  // namespace zelvix::viewer
