#pragma once
// The component model every form and control grows from: a named component
// with a Tag, an owner that frees it, the components it owns in creation
// order, and string properties reachable by name (what a designer would
// publish: Caption, Text, Hint ...), so tools such as the translator can read
// and set them without knowing the class.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TComponent {
public:
  // The owner (when given) takes the new component into its list and frees it.
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int Tag = 0;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const { return components_.at(size_t(index)); }
  // An owned component by name, ignoring ASCII case; null when none.
  TComponent* FindComponent(std::string_view name) const;

  // Makes a component of type T owned by this one.
  template <class T, class... Args>
  T* Create(Args&&... args) {
    return new T(this, std::forward<Args>(args)...);  // owned: freed by this component
  }

  // Published string properties, in declaration order.
  std::vector<std::string> StringPropertyNames() const;
  std::optional<std::string> GetStringProperty(std::string_view name) const;
  // False when the component has no such property.
  bool SetStringProperty(std::string_view name, std::string value);

protected:
  // Frees the owned components now (the destructor does it too, but only
  // after the derived parts are gone).
  void DestroyComponents();
  // Makes a string field of the derived class reachable by name. The field
  // must live as long as the component (a member).
  void PublishString(const char* name, std::string& field);
  // Called after a property was set by name (controls repaint here).
  virtual void StringPropertyChanged(std::string_view name) {}

private:
  void Remove(TComponent* child);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;  // owned
  struct Published {
    const char* name;
    std::string* field;
  };
  std::vector<Published> published_;
};

}  // namespace vcl
