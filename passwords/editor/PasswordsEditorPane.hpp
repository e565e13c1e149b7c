#pragma once
// The login editor on the passwords page: one editor from the shared sessions per
// passwords model, its form (website with its site line, username, password with its
// meter and generator, notes), its questions, the problem line and the two footers.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/KeyRouter.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The site line's sentence; none for a line that says nothing.
std::optional<std::string> passwordsSiteLineText(const PasswordsEditor::SiteLine& line);
// Where the login goes when saved: "Encrypted on this Mac." and its three siblings.
std::string passwordsEditorFootSentence(bool adding, const std::optional<std::string>& otherDevice);
// The saved banner's words.
std::string passwordsSavedWords(const PasswordsEditor::Saved& saved);
// The problem line's link for a failed save: "Shorten notes", "Copy password" or "Try again".
std::string passwordsProblemLink(const PasswordsWriteError& error);

// A password in monospaced type, each character in its class's colour by the same rule
// as the detail pane's inline characters.
struct PasswordsCharsText {
  std::string password;
  double size = 13.5;         // points
  double lineHeight = 1.3333;  // times the size
  double tracking = 0;        // fraction of the size
  ui::View body(ui::Ctx& ctx) const;
};

// The live two-factor code of a changed login's Code row, redrawn as time passes: its
// grouped digits and countdown ring, or dots for a code that is not there.
struct PasswordsEditorCodeChip {
  std::shared_ptr<PasswordsModel> model;
  std::string codeID;
  ui::View body(ui::Ctx& ctx) const;
};

// The form of a login: website, username, password with its meter and generator card,
// code and notes, and the lines under them; focus is the pane's.
struct PasswordsEditorBody {
  std::shared_ptr<PasswordsEditor> editor;
  std::function<ui::Binding<bool>(PasswordsEditor::Field)> focus;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsEditorPane {
  std::shared_ptr<PasswordsModel> model;
  std::optional<std::string> editing;  // none: adding
  // Hands the panel the keyboard when a field takes the focus by itself.
  std::function<void()> requestKey;
  // Held while typing is unsaved or a question shows, so the notch closing never takes
  // the typing with it.
  std::function<void(bool)> pinOpen;
  // The notch's keys ahead of its own Escape while the pane shows: Escape is the editor's
  // (the generator card first, then the leave question). Answers how to give them back.
  std::function<std::function<void()>(std::function<bool(const KeyRouter::Key&)>)> ownKeys;
  // Where the pane finds its model's editor, so a redrawn pane keeps the unsaved typing.
  std::shared_ptr<PasswordsEditorSessions> sessions;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
