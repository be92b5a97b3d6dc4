// What the technician chose, as plain data: the five boxes, the three lists and the installation
// folder. The window reads it from its controls when the install button is pressed (or after a
// resume record restored them), and a step reads it from here; what a step decides about a
// component (a box unticked, a component now installed) goes back to the window as a
// ChoiceChange, and the selection is then what the window shows.
#pragma once

#include <string>

namespace setup {

enum class Component { Back, Pos, Van, Engine, Database };

// One box: ticked, and whether the technician may still change it (a disabled box stands for a
// component that is installed already).
struct Choice {
  bool checked = false;
  bool enabled = true;
  // Chosen to be installed by this run: enabled and ticked.
  bool Chosen() const { return enabled && checked; }
};

struct Selection {
  Choice back, pos, van, engine, database;
  // The lists: the item index (-1: none) and its text ("" when none).
  int vanItem = -1;
  std::wstring vanName;
  int securityItem = 0;
  std::wstring securityName;
  int engineItem = -1;
  std::wstring engineName;
  // The installation folder as typed (ending with "\" once the install run has checked it).
  std::wstring SetupFolder;
  // The window's names of the VAN row, of the database row, of the folder and of the install
  // button, which boxes and progress texts quote.
  std::wstring vanCaption, databaseCaption, folderCaption, installCaption;

  Choice& of(Component c);
  const Choice& of(Component c) const;
};

// A decision of a step or of the probe that the window must show.
struct ChoiceChange {
  enum class Kind {
    Untick,       // the box is unticked (the selection rules run as after a click)
    Lock,         // the component is installed now: its box and its lists are disabled
    Found,        // the probe found the engine installed: box ticked and locked, list item `item`
    EarlierItem,  // the probe found the earlier VAN module, list item `item`; the box is unticked
    Folder,       // the installation folder becomes `folder`
  };
  Kind kind = Kind::Untick;
  Component box = Component::Back;
  int item = -1;
  std::wstring folder;
};

// The change made on the selection alone, as far as it can be known without the window's
// selection rules (what a step sees when no window shows it).
void ApplyChoiceChange(Selection& s, const ChoiceChange& change);

}  // namespace setup
