/*
 * Stores shader property values in two lists of id and value pairs, one for floats and one for
 * vectors, and searches them linearly. Calls by name turn the name into an id and end in the calls
 * by id; colours travel through the vector list. Each setter checks that the material is alive
 * before it writes and counts the write. Reads skip that check and find nothing once Destroy has
 * emptied the lists. The constructor and Destroy together keep a process-wide count of live
 * materials.
 */
#include "engine/render/Material.h"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/Errors.h"
#include "engine/render/Shader.h"

namespace Engine {
namespace {

// A function-local static is built on first use, so a material created while other files' static
// objects are still being set up finds the counter ready.
std::atomic<std::size_t>& Live() {
    static std::atomic<std::size_t> live{0};
    return live;
}

// The pointer leads into the vector, so it is good only until the next insertion; the setters
// write through it at once.
template <typename V>
V* Slot(std::vector<std::pair<int, V>>& slots, int id) {
    for (auto& [key, value] : slots) {
        if (key == id) return &value;
    }
    return nullptr;
}

template <typename V>
std::optional<V> Read(const std::vector<std::pair<int, V>>& slots, int id) {
    for (const auto& [key, value] : slots) {
        if (key == id) return value;
    }
    return std::nullopt;
}

glm::vec4 ReadVector(const nlohmann::json& value, bool allowThree) {
    const bool shaped = value.is_array() && (value.size() == 4 || (allowThree && value.size() == 3));
    if (!shaped) throw std::invalid_argument(allowThree ? "a colour is written [r, g, b] or [r, g, b, a]"
                                                        : "a 4-vector is written [x, y, z, w]");
    // The fourth part starts at 1, so a colour of three numbers comes out opaque: [1, 0, 0] gives
    // (1, 0, 0, 1).
    glm::vec4 result(0.0f, 0.0f, 0.0f, 1.0f);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) throw std::invalid_argument("vector and colour parts are numbers");
        result[static_cast<glm::length_t>(i)] = value[i].get<float>();
    }
    return result;
}

// An absent member gives null and is skipped by the caller, but one that is present as JSON null
// still throws, since null is not an object.
const nlohmann::json* Member(const nlohmann::json& description, const char* name) {
    auto at = description.find(name);
    if (at == description.end()) return nullptr;
    if (!at->is_object()) throw std::invalid_argument(std::string("a material's \"") + name + "\" is an object");
    return &*at;
}

}  // namespace

Material::Material(std::string name) : name_(std::move(name)) { Live().fetch_add(1, std::memory_order_relaxed); }

Material::~Material() { Destroy(); }

std::shared_ptr<Material> Material::Create(std::string name) {
    return std::shared_ptr<Material>(new Material(std::move(name)));
}

std::shared_ptr<Material> Material::CopyOf(const Material& source, std::string name) {
    source.CheckAlive();
    auto copy = Create(std::move(name));
    // The lists are copied directly, not through the setters, so the copy starts with a write
    // count of 0.
    copy->floats_ = source.floats_;
    copy->vectors_ = source.vectors_;
    return copy;
}

std::shared_ptr<Material> Material::FromJson(const nlohmann::json& description) {
    if (!description.is_object()) throw std::invalid_argument("a material is written as an object");
    auto material = Create(description.value("name", std::string()));
    if (const nlohmann::json* floats = Member(description, "floats")) {
        for (const auto& [name, value] : floats->items()) {
            if (!value.is_number()) throw std::invalid_argument("a float property holds a number");
            material->SetFloat(name, value.get<float>());
        }
    }
    if (const nlohmann::json* vectors = Member(description, "vectors")) {
        for (const auto& [name, value] : vectors->items()) material->SetVector(name, ReadVector(value, false));
    }
    // Colours are read after vectors and share their slots, so a name given in both ends up with
    // the colour.
    if (const nlohmann::json* colors = Member(description, "colors")) {
        for (const auto& [name, value] : colors->items()) {
            material->SetColor(name, Color::FromVector(ReadVector(value, true)));
        }
    }
    // Loading went through the setters, which counted each value; the reset makes WriteCount cover
    // only writes made after loading.
    material->writeCount_ = 0;
    return material;
}

void Material::CheckAlive() const {
    if (destroyed_) throw MissingReference("the material \"" + name_ + "\" has been destroyed");
}

void Material::SetFloat(int id, float value) {
    CheckAlive();
    if (float* slot = Slot(floats_, id)) {
        *slot = value;
    } else {
        floats_.emplace_back(id, value);
    }
    ++writeCount_;
}
void Material::SetFloat(std::string_view name, float value) { SetFloat(Shader::PropertyToID(name), value); }

void Material::SetVector(int id, const glm::vec4& value) {
    CheckAlive();
    if (glm::vec4* slot = Slot(vectors_, id)) {
        *slot = value;
    } else {
        vectors_.emplace_back(id, value);
    }
    ++writeCount_;
}
void Material::SetVector(std::string_view name, const glm::vec4& value) { SetVector(Shader::PropertyToID(name), value); }

void Material::SetColor(int id, const Color& value) { SetVector(id, value.ToVector()); }
void Material::SetColor(std::string_view name, const Color& value) { SetColor(Shader::PropertyToID(name), value); }

// Floats and vectors are searched apart, so one id can hold a value of each kind at once.
std::optional<float> Material::FindFloat(int id) const { return Read(floats_, id); }
std::optional<glm::vec4> Material::FindVector(int id) const { return Read(vectors_, id); }
float Material::GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
glm::vec4 Material::GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
Color Material::GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }

void Material::Destroy() {
    // The destructor calls Destroy as well, so this test keeps an explicitly destroyed material
    // from being subtracted from the live count twice.
    if (destroyed_) return;
    destroyed_ = true;
    MarkDead();
    floats_.clear();
    vectors_.clear();
    Live().fetch_sub(1, std::memory_order_relaxed);
}

std::size_t Material::LiveCount() { return Live().load(std::memory_order_relaxed); }

}  // namespace Engine
