// Everything the program tells its user passes through here, so that one switch decides where it
// goes and in which form: the dialogue's lines on standard output, or the command line's
// "zelvora: " messages on standard error, where standard output stays free for a pipeline.
#pragma once

namespace zelvora {

enum class ConsoleMode { Dialogue, CommandLine };

// The dialogue until the command line says otherwise.
void setConsoleMode(ConsoleMode mode);
bool inDialogue();

// A message for the user, one line: "->text" on standard output in the dialogue, "zelvora: text"
// on standard error on the command line.
__attribute__((format(printf, 1, 2))) void consoleMessage(const char* format, ...);

// The plural ending of a counted word in a message: "1 character", "2 characters".
inline const char* plural(long long count) { return count == 1 ? "" : "s"; }

// Text that only the dialogue prints (banner, prompts, echoes of the answers, progress lines),
// written exactly as given; nothing on the command line.
__attribute__((format(printf, 1, 2))) void dialogueText(const char* format, ...);

// The command line's progress line on a terminal, drawn over the previous one; the next message,
// or endProgressLine, moves past it.
void drawProgressLine(const char* text);
void endProgressLine();

} // namespace zelvora
