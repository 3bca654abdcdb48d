// Arbitrary bytes where the LV2 plugin takes outside input beyond its ports: as the state a host
// restores (its XML text, or the base64 state of the earlier versions), and as a message from
// the editor (ProgramLink), whose inner sizes the plugin must not trust.
#include "FuzzSupport.h"

#include "formats/lv2/Lv2Dsp.h"

#include <lv2/atom/util.h>

#include <string>
#include <vector>

namespace
{
    struct Uris
    {
        std::vector<std::string> uris;
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                              auto& self = *static_cast<Uris*> (handle);
                              for (size_t i = 0; i < self.uris.size(); ++i)
                                  if (self.uris[i] == uri)
                                      return (LV2_URID) i + 1;
                              self.uris.emplace_back (uri);
                              return (LV2_URID) self.uris.size();
                          } };
    };

    struct Stored
    {
        LV2_URID key, type;
        std::string value;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::ignoreUnused (fuzz::processor()); // JUCE's message manager
    static auto* uris = new Uris();
    static auto* plugin = new Lv2Dsp (48000.0, Lv2Dsp::Features { &uris->map, {}, {} });
    static ProgramLink::Urids linkUrids (uris->map);

    if (size == 0)
        return 0;

    const std::string bytes (reinterpret_cast<const char*> (data) + 1, size - 1);

    if (data[0] % 3 == 2)
    {
        // A message from the editor: an object of the program's type around the bytes.
        static ProgramLink::Receiver receiver;
        std::vector<std::uint64_t> storage (2 + bytes.size() / 8 + 1);
        auto* object = reinterpret_cast<LV2_Atom_Object*> (storage.data());
        object->atom.type = linkUrids.atomObject;
        object->atom.size = (std::uint32_t) (sizeof (LV2_Atom_Object_Body) + bytes.size());
        object->body.id = 0;
        object->body.otype = linkUrids.program;
        std::memcpy (object + 1, bytes.data(), bytes.size());
        receiver.take (*object, linkUrids);
        return 0;
    }

    Stored stored { uris->map.map (uris->map.handle, data[0] % 3 == 0 ? Lv2Uris::program : Lv2Uris::legacyState),
                    uris->map.map (uris->map.handle, LV2_ATOM__String), bytes };
    plugin->restore ([] (LV2_State_Handle handle, std::uint32_t key, size_t* length, std::uint32_t* type, std::uint32_t* flags) -> const void* {
        auto& s = *static_cast<Stored*> (handle);
        if (key != s.key)
            return nullptr;
        *length = s.value.size();
        *type = s.type;
        *flags = 0;
        return s.value.data();
    },
                     &stored);

    // Whatever was taken in is saved as a state the plugin reads again.
    std::string saved;
    plugin->save ([] (LV2_State_Handle handle, std::uint32_t, const void* value, size_t length, std::uint32_t, std::uint32_t) {
        static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), length);
        return (LV2_State_Status) LV2_STATE_SUCCESS;
    },
                  &saved);

    const auto block = StateBlock::blockOf ({ saved.data(), strnlen (saved.data(), saved.size()) });
    if (StateBlock::read (block.getData(), (int) block.getSize()) == nullptr)
        __builtin_trap();

    return 0;
}
