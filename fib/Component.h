// The owner relation of the component classes: a component created with an owner is
// destroyed together with that owner. A component destroyed on its own first leaves its
// owner's list, so nothing is destroyed twice.
#pragma once

#include <string>
#include <vector>

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();  // destroys the owned components, the last created first
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;  // EListError when out of range

  std::string Name;

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};
