/*
 * Parses a map file into a name-to-value table and looks names up in it. Nothing is stored until
 * the symbols heading has been seen; after that, the number of fields on a line decides which one
 * is the value.
 */
#include "symbol_map.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace emupc {

// Lines of a section list "Real Virtual Name" in hexadecimal; the constants
// without a section list "Value Name".
SymbolMap SymbolMap::load(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read symbol map " + path.string());
    SymbolMap map;
    map.path_ = path;
    std::string line;
    bool in_symbols = false;
    while (std::getline(in, line)) {
        if (line.rfind("-- Symbols", 0) == 0) { in_symbols = true; continue; }
        if (!in_symbols || line.empty() || line[0] == '-') continue;
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b;
        if (a == "Value" || a == "Real") continue;
        // With three fields the second is the value: "0 1A start" stores 1Ah under start. With
        // two, the first is.
        bool three = static_cast<bool>(fields >> c);
        // A line whose value does not parse as hexadecimal is skipped; a repeated name keeps its
        // last value.
        try {
            if (three) map.symbols_[c] = uint32_t(std::stoul(b, nullptr, 16));
            else if (!b.empty()) map.symbols_[b] = uint32_t(std::stoul(a, nullptr, 16));
        } catch (const std::exception&) {
        }
    }
    return map;
}

// Throws on an unknown name instead of inserting a zero as std::map's own operator[] would.
uint32_t SymbolMap::operator[](const std::string& name) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end())
        throw std::out_of_range("symbol " + name + " is not in " + path_.string());
    return it->second;
}

}  // namespace emupc
