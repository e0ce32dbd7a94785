#include "base/site_blocks.hpp"

#include <cstdlib>

namespace zelvora {

bool openTextBlock(TextBlock& block) {
    block.text = nullptr;
    block.size = 0;
    block.file = open_memstream(&block.text, &block.size);
    return block.file != nullptr;
}

bool writeTextBlock(TextBlock& block, std::FILE* out) {
    if (block.file == nullptr) return false;
    const bool held = std::fflush(block.file) == 0 && std::ferror(block.file) == 0;
    // A report that cannot be written is found out by its own error flag when it is closed.
    if (held) std::fwrite(block.text, 1, block.size, out);
    // Back to its start, its room kept for the next block: a new buffer per block would be
    // fresh pages to fault in, every block again.
    return held && std::fseek(block.file, 0, SEEK_SET) == 0;
}

void closeTextBlock(TextBlock& block) {
    if (block.file != nullptr) std::fclose(block.file);
    std::free(block.text);
    block = TextBlock{};
}

} // namespace zelvora
