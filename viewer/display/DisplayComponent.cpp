/*
 * Gives the component base its removal from the registry on destruction, stores the two area
 * groups as given, and reports a fixed default size of 300 by 300.
 */
#include "viewer/display/DisplayComponent.h"

#include <algorithm>

namespace zelvix::viewer {

namespace {

constexpr int kDefaultSide = 300;

}  // namespace

void Unregister(TGraphicComponentRegistry& Registry, const TGraphicComponent* Component) {
  auto& list = Registry.Components;
  list.erase(std::remove(list.begin(), list.end(), Component), list.end());
  list.shrink_to_fit();
}

TGraphicComponent::TGraphicComponent(TGraphicComponentRegistry* Registry, QWidget* Owner)
    : QWidget(Owner), registry_(Registry) {}

TGraphicComponent::~TGraphicComponent() {
  // A component built without a registry has nothing to leave.
  if (registry_ != nullptr) Unregister(*registry_, this);
}

void TGraphicComponent::SetPrimaryArea(int A, int B, const QRect& R) {
  primaryArea_ = {A, B, R};
}

void TGraphicComponent::SetSecondaryArea(int A, int B, const QRect& R) {
  secondaryArea_ = {A, B, R};
}

QPoint TGraphicComponent::GetDefaultSize() const {
  return {kDefaultSide, kDefaultSide};
}

void TGraphicComponent::SetParentControl(QWidget* Parent) {
  setParent(Parent);
}

}  // namespace zelvix::viewer
