// The colour emoji font cut down to what the game shows, for the web page:
// the whole font is some 11 MB, which a phone would download before the
// first screen. Every code point from U+00A9 up that the given files hold
// (the game's sources and the server's seed) is kept, with the keycaps'
// digits and the glyphs that its sequences (joiners, keycaps, skin tones)
// reach.
//   slot_make_web_emoji FONT OUT FILE...
#include <hb-subset.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

namespace {

// The code points of UTF-8 text; bytes that are not UTF-8 are skipped.
void code_points(const std::string& s, std::set<hb_codepoint_t>& out) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
            continue;
        }
        hb_codepoint_t cp = n == 1 ? c : c & (0x7F >> n);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok && cp >= 0xA9) out.insert(cp);
        i += ok ? n : 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: slot_make_web_emoji FONT OUT FILE...\n";
        return 2;
    }
    std::set<hb_codepoint_t> wanted = {0x200D, 0xFE0F, 0x20E3};
    // Skin tones that sequences may carry, and what keycaps are made of.
    for (hb_codepoint_t c = 0x1F3FB; c <= 0x1F3FF; ++c) wanted.insert(c);
    for (hb_codepoint_t c : {0x23u, 0x2Au}) wanted.insert(c);
    for (hb_codepoint_t c = 0x30; c <= 0x39; ++c) wanted.insert(c);
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "slot_make_web_emoji: cannot read " << argv[i] << "\n";
            return 1;
        }
        code_points(std::string(std::istreambuf_iterator<char>(in), {}), wanted);
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(argv[1]);
    if (!blob) {
        std::cerr << "slot_make_web_emoji: cannot read " << argv[1] << "\n";
        return 1;
    }
    hb_face_t* face = hb_face_create(blob, 0);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (hb_codepoint_t c : wanted) hb_set_add(unicodes, c);
    hb_face_t* cut = hb_subset_or_fail(face, input);
    int status = 1;
    if (cut) {
        hb_blob_t* out = hb_face_reference_blob(cut);
        unsigned size = 0;
        const char* data = hb_blob_get_data(out, &size);
        std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
        file.write(data, size);
        file.close();
        if (file && size > 0) {
            status = 0;
        } else {
            std::cerr << "slot_make_web_emoji: cannot write " << argv[2] << "\n";
        }
        hb_blob_destroy(out);
        hb_face_destroy(cut);
    } else {
        std::cerr << "slot_make_web_emoji: the font could not be cut down\n";
    }
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return status;
}
