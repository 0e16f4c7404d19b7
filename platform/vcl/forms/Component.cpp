/*
 * Keeps the ownership tree and the table of named string properties. A component enters its
 * owner's list when made and leaves it when destroyed, after freeing its own children, so deleting
 * either side first is fine.
 */
#include "platform/vcl/forms/Component.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Strings.h"

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents() {
  // Last made, first freed; each child leaves our list as it goes.
  while (!components_.empty()) delete components_.back();
}

void TComponent::Remove(TComponent* child) {
  // Searches from the back, where DestroyComponents deletes. The base() of a reverse iterator
  // points one past its element, hence the next().
  auto it = std::find(components_.rbegin(), components_.rend(), child);
  if (it != components_.rend()) components_.erase(std::next(it).base());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Otherwise an empty name would match the first unnamed component.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (rtl::SameText(c->Name(), name)) return c;
  return nullptr;
}

// Keeps both pointers, so name must outlive the component too, as a literal does.
void TComponent::PublishString(const char* name, std::string& field) { published_.push_back({name, &field}); }

std::vector<std::string> TComponent::StringPropertyNames() const {
  std::vector<std::string> names;
  for (const Published& p : published_) names.emplace_back(p.name);
  return names;
}

std::optional<std::string> TComponent::GetStringProperty(std::string_view name) const {
  for (const Published& p : published_)
    if (name == p.name) return *p.field;
  return std::nullopt;
}

bool TComponent::SetStringProperty(std::string_view name, std::string value) {
  for (const Published& p : published_) {
    if (name != p.name) continue;
    *p.field = std::move(value);
    // Called after the field is set, so overrides see the new value.
    StringPropertyChanged(name);
    return true;
  }
  return false;
}

}  // namespace vcl
