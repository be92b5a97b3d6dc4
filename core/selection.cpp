/*
 * Looks up a component's box in the selection and applies one decided change to that data in
 * place. Names and captions stay as they are: Found for the engine with item 2 sets engineItem to
 * 2 and leaves engineName alone.
 */
#include "core/selection.h"

namespace setup {

Choice& Selection::of(Component c) {
  switch (c) {
    case Component::Back: return back;
    case Component::Pos: return pos;
    case Component::Van: return van;
    case Component::Engine: return engine;
    case Component::Database:
    default: return database;
  }
}

// Borrows the switch above, which writes nothing, so both overloads pick the same box.
const Choice& Selection::of(Component c) const { return const_cast<Selection&>(*this).of(c); }

void ApplyChoiceChange(Selection& s, const ChoiceChange& change) {
  Choice& box = s.of(change.box);
  switch (change.kind) {
    case ChoiceChange::Kind::Untick: box.checked = false; break;
    case ChoiceChange::Kind::Lock: box.enabled = false; break;
    case ChoiceChange::Kind::Found:
      box.enabled = false;
      box.checked = true;
      if (change.box == Component::Engine) s.engineItem = change.item;
      break;
    case ChoiceChange::Kind::EarlierItem:
      if (change.box == Component::Van) s.vanItem = change.item;
      box.checked = false;
      break;
    case ChoiceChange::Kind::Folder: s.SetupFolder = change.folder; break;
  }
}

}  // namespace setup
