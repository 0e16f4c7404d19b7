/*
 * Checks how components own and free one another, how string properties are reached by name, and
 * how item lists treat selection and bad indexes. An object made with Create belongs to the one it
 * was called on, so deleting an owner takes its whole tree along. Controls made from a form on the
 * stack go when that form does.
 */
#include "platform/vcl/forms/Component.h"

#include <gtest/gtest.h>

#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/Menus.h"
#include "platform/vcl/controls/StdCtrls.h"

using namespace vcl;

namespace {

// Writes its name to a shared log when destroyed, which makes the order of destruction visible.
// The log is held by reference and has to outlive the object.
struct Tracked : TComponent {
  Tracked(TComponent* owner, std::vector<std::string>& log, std::string name) : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  ~Tracked() override { log_.push_back(Name()); }
  std::vector<std::string>& log_;
};

}  // namespace

TEST(Component, OwnerFreesWhatItOwnsLastFirst) {
  std::vector<std::string> log;
  auto* form = new Tracked(nullptr, log, "form");
  auto* a = form->Create<Tracked>(log, "a");
  form->Create<Tracked>(log, "b");
  a->Create<Tracked>(log, "a1");
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), a);
  EXPECT_EQ(a->Owner(), form);
  EXPECT_EQ(form->FindComponent("B"), form->Components(1));
  EXPECT_EQ(form->FindComponent("a1"), nullptr);  // owned by a, not by the form
  EXPECT_EQ(form->FindComponent(""), nullptr);
  delete form->Components(1);  // freeing one takes it out of its owner's list
  EXPECT_EQ(form->ComponentCount(), 1);
  // The form logs itself, then its base destructor frees a, which logs itself before a1 goes the
  // same way.
  delete form;
  // A derived destructor runs before the base frees the owned components.
  EXPECT_EQ(log, (std::vector<std::string>{"b", "form", "a", "a1"}));
}

TEST(Component, StringPropertiesByName) {
  TForm form(nullptr);
  auto* label = form.Create<TLabel>();
  auto* edit = form.Create<TEdit>();
  auto* item = form.Create<TMenuItem>();
  EXPECT_EQ(label->StringPropertyNames(), (std::vector<std::string>{"Hint", "Caption"}));
  EXPECT_EQ(edit->StringPropertyNames(), (std::vector<std::string>{"Hint", "Text"}));
  EXPECT_EQ(item->StringPropertyNames(), (std::vector<std::string>{"Caption", "Hint"}));
  EXPECT_TRUE(label->SetStringProperty("Caption", "Hello"));
  EXPECT_EQ(label->Caption, "Hello");
  EXPECT_FALSE(label->SetStringProperty("Text", "x"));
  EXPECT_FALSE(label->SetStringProperty("caption", "x"));  // names are exact
  EXPECT_EQ(label->GetStringProperty("Caption"), "Hello");
  // nullopt means there is no such property; an empty string, as for the form's Caption below, is
  // a property without text.
  EXPECT_EQ(edit->GetStringProperty("Caption"), std::nullopt);
  EXPECT_EQ(form.GetStringProperty("Caption"), "");
}

TEST(Component, ItemListsKeepTheirSelectionRules) {
  TForm form(nullptr);
  auto* combo = form.Create<TComboBox>();
  combo->SetItemsCommaText("One,Two,\"Three and four\"");
  EXPECT_EQ(combo->Items().Count(), 3);
  EXPECT_EQ(combo->Items()[2], "Three and four");
  EXPECT_EQ(combo->ItemIndex(), -1);
  combo->SetItemIndex(2);
  EXPECT_EQ(combo->ItemIndex(), 2);
  combo->SetItemsCommaText("A,B");
  EXPECT_EQ(combo->ItemIndex(), -1);  // new items: no selection
  combo->SetItemIndex(5);
  EXPECT_EQ(combo->ItemIndex(), -1);

  auto* check = form.Create<TCheckListBox>();
  check->SetItemsCommaText("x,y");
  check->SetChecked(1, true);
  // Index 7 is past the two items: setting it has no effect and reading it back gives false.
  check->SetChecked(7, true);
  EXPECT_FALSE(check->Checked(0));
  EXPECT_TRUE(check->Checked(1));
  EXPECT_FALSE(check->Checked(7));
}

TEST(Component, ApplicationOwnsForms) {
  // The application object is shared, so the test compares with the count it found instead of
  // expecting zero.
  const int before = Application().ComponentCount();
  auto* form = Application().Create<TForm>();
  EXPECT_EQ(Application().ComponentCount(), before + 1);
  delete form;
  EXPECT_EQ(Application().ComponentCount(), before);
}
