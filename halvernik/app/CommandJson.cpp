// The command line's /json object (portable, no windows.h).
#include "CommandJson.h"

#include "CommandLine.h"
#include "JsonWriter.h"

namespace {

// A text, or null when it is empty.
void TextOrNull(JsonWriter& json, const char* key, const std::string& text, const JsonWiden& widen) {
    if (text.empty()) {
        json.Null(key);
    } else {
        json.String(key, widen(text));
    }
}

}  // namespace

std::string fnCommandJson(const CommandFacts& facts, const JsonWiden& widen) {
    JsonWriter json;
    json.BeginObject();
    TextOrNull(json, "version", facts.version, widen);
    TextOrNull(json, "verb", facts.verb, widen);
    json.Number("exitCode", facts.exitCode);
    json.Ascii("exitMeaning", fnExitCodeMeaning(facts.exitCode));

    json.BeginObject("box");
    TextOrNull(json, "kind", facts.boxKind, widen);
    if (facts.boxSearched) {
        json.Bool("found", facts.boxFound);
    } else {
        json.Null("found");
    }
    TextOrNull(json, "port", facts.port, widen);
    TextOrNull(json, "firmware", facts.firmware, widen);
    TextOrNull(json, "mode", facts.mode, widen);
    if (facts.verb == "mode") {
        TextOrNull(json, "modeBefore", facts.modeBefore, widen);
    }
    json.EndObject();

    json.BeginObject("adapter");
    if (facts.adapterRead) {
        json.Bool("found", !facts.ip.empty());
    } else {
        json.Null("found");
    }
    TextOrNull(json, "ip", facts.ip, widen);
    TextOrNull(json, "mac", facts.mac, widen);
    json.EndObject();

    json.BeginObject("clientService");
    TextOrNull(json, "state", facts.serviceState, widen);
    TextOrNull(json, "startType", facts.serviceStartType, widen);
    TextOrNull(json, "problem", facts.serviceProblem, widen);
    json.EndObject();

    if (facts.verb == "check") {
        json.BeginArray("check");
        for (const CommandFacts::Item& item : facts.checks) {
            json.BeginObject();
            json.String("item", widen(item.item));
            json.Ascii("result", fnCheckResultWord(item.result));
            json.String("reason", widen(item.reason));
            json.EndObject();
        }
        json.EndArray();
    }

    json.BeginObject("settings");
    for (const CommandFacts::Setting& setting : facts.settings) {
        json.BeginObject(setting.name.c_str());
        json.Number("value", setting.value);
        json.String("source", widen(setting.source));
        json.EndObject();
    }
    json.EndObject();

    if (facts.verb == "collect") {
        if (facts.report.empty()) {
            json.Null("report");
        } else {
            json.String("report", facts.report);
        }
    }
    json.BeginArray("lines");
    for (const std::string& line : facts.lines) {
        json.String(nullptr, widen(line));
    }
    json.EndArray();
    json.EndObject();
    return json.Text();
}
