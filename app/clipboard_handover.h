// The clipboard after the program ends.
//
// Under X11 a copied text stays with the program that copied it: the X server only records
// who owns the clipboard, and when that program ends the text is gone, unless a clipboard
// manager took it over (a handshake Qt makes only when its application object is destroyed,
// which the program's immediate end skips). So the first time the program puts text on the
// clipboard, WatchClipboard starts trawler-clipboard-keeper, a small program of the project
// (app/clipboard_keeper_main.cc), which waits. The program keeps the text it last put on the
// clipboard in a memory file that the keeper can read. When the program ends still owning the
// clipboard, HandOverClipboard tells the keeper to take over: the keeper hands the text to a
// clipboard manager where one runs and otherwise serves it itself until another program takes
// the clipboard, the way xclip keeps a selection.
//
// Nothing here waits on the keeper: starting it is a fork and an exec at the first copy, and
// the hand-over is one byte sent on the keeper's stdin (a socket pair). When the program ends
// without owning the clipboard (nothing copied, or something copied in another program
// since), that stream just closes and the keeper ends too: nothing is left behind. Any text
// the program puts on the clipboard counts, from Copy or from the keyboard in an edit box.
//
// Only under X11 (Qt's xcb platform). Under another window system (Wayland) WatchClipboard
// does nothing and the clipboard ends with the program, as Qt leaves it.
//
// Thread-safety: WatchClipboard on the GUI thread, once; HandOverClipboard from any thread,
// at the end of the process (it writes one byte; later calls do nothing).
#ifndef TRAWLER_APP_CLIPBOARD_HANDOVER_H_
#define TRAWLER_APP_CLIPBOARD_HANDOVER_H_

#include <QClipboard>
#include <string>

namespace trawler {

// The keeper as installed beside the program, from bin/: ../libexec/trawler/
// trawler-clipboard-keeper (the build tree is laid out the same way). A QCoreApplication
// must exist.
[[nodiscard]] std::string ClipboardKeeperPath();

// From now on, whenever the program owns `clipboard` (mode Clipboard) with new text, keeps
// that text for the keeper, and starts the keeper at `keeperPath` if it does not run yet.
// Does nothing under another window system than X11. Returns false then, or when `keeperPath`
// is not an executable file.
bool WatchClipboard(QClipboard& clipboard, const std::string& keeperPath);

// Has the keeper take the clipboard over if the program owns it with text it kept. Call it
// as the program ends; it does not wait.
void HandOverClipboard();

}  // namespace trawler

#endif  // TRAWLER_APP_CLIPBOARD_HANDOVER_H_
