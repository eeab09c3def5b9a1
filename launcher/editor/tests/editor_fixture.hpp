// The settings editor's model opened over an in-memory stand-in host.
#pragma once

#include <optional>
#include <string>

#include "launcher/SettingsFile.hpp"
#include "launcher/editor/EditorModel.hpp"
#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {

struct Editor {
    explicit Editor(const std::string& settings_text = "", standin::Variant variant = standin::Variant::US10)
        : host(variant) {
        settings.LoadFromText(settings_text);
        model.Open();
    }

    // The key's value, or nothing when it is absent.
    std::optional<std::string> Key(const char* section, const std::string& key) const {
        if (!settings.ValueExists(section, key)) return std::nullopt;
        return settings.ReadString(section, key, "");
    }
    // Selects the Audio row of wave `wave` (in the order shown) and returns its position.
    int SelectWave(int wave) {
        AudioList& audio = model.Audio();
        for (int position = 0; position < audio.Count(); ++position)
            if (audio.RowAt(position).index == wave) {
                audio.Select(position);
                return position;
            }
        return -1;
    }
    // Selects the row of `host_name` in an Objects or Car Handling list.
    int SelectName(NameList& list, const std::string& host_name) {
        for (int position = 0; position < list.Count(); ++position)
            if (list.RowAt(position).host == host_name) {
                list.Select(position);
                return position;
            }
        return -1;
    }

    Host host;
    SettingsFile settings;
    EditorModel model{host.memory, settings};
};

// A memory component over an in-memory host whose cross-process calls are
// counted from the moment it is attached.
struct CountedHost {
    explicit CountedHost(standin::Variant variant) {
        memory.SetProcessHandle(images.add_process(variant));
        counting.reset();
    }
    ImageProcessMemory images;
    CountingProcessMemory counting{images};
    StandinVersionLibrary version{images};
    TGTAMemory memory{counting, version};
};

}  // namespace quayside::testing
