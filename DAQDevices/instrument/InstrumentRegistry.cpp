/*
 * Keeps name-to-factory registries for detectors and cycler links, each a std::map made on first
 * use. Registration stores or replaces a factory. Creation looks up the name and calls the
 * factory. Name listing walks the map in std::string order.
 */
#include "DAQDevices/instrument/InstrumentRegistry.h"

#include <map>
#include <new>

namespace {

// Each registry is made on first use (registrations run during static
// initialisation, in any order) and released at exit.
template <typename Factory>
std::map<std::string, Factory>* registry() {
    // Each Factory type gets its own static map, so detector and cycler names never collide. With
    // nothrow, a failed allocation leaves null, and every later call then fails or returns
    // nothing.
    static std::map<std::string, Factory>* map = new (std::nothrow) std::map<std::string, Factory>;
    static struct Release {
        // The map pointer is nulled after deletion, so calls made later during exit see no
        // registry instead of a freed one.
        ~Release() {
            delete map;
            map = nullptr;
        }
    } release;
    return map;
}

template <typename Factory>
bool registerType(const char* name, Factory factory) {
    auto* map = registry<Factory>();
    if (!map || !name) return false;
    (*map)[name] = factory;
    return true;
}

template <typename Object, typename Factory>
Object* createType(const char* name, Object*& object) {
    object = nullptr;
    auto* map = registry<Factory>();
    if (!map || !name) return nullptr;
    auto it = map->find(name);
    // An unknown name or a null factory leaves object null.
    if (it != map->end() && it->second) object = it->second();
    return object;
}

template <typename Factory>
std::vector<std::string> namesOf() {
    std::vector<std::string> names;
    if (auto* map = registry<Factory>())
        for (const auto& entry : *map) names.push_back(entry.first);
    return names;
}

}  // namespace

bool registerInstrumentType(const char* name, InstrumentFactory factory) { return registerType(name, factory); }
Instrument* createInstrument(const char* name, Instrument*& object) {
    return createType<Instrument, InstrumentFactory>(name, object);
}
bool registerCyclerType(const char* name, CyclerFactory factory) { return registerType(name, factory); }
CCycler* createCycler(const char* name, CCycler*& object) { return createType<CCycler, CyclerFactory>(name, object); }
std::vector<std::string> instrumentTypeNames() { return namesOf<InstrumentFactory>(); }
std::vector<std::string> cyclerTypeNames() { return namesOf<CyclerFactory>(); }
