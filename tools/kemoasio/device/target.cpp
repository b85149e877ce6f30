#include "device/target.h"

#include "base/errors.h"
#include "device/models.h"
#include "device/target_plan.h"

namespace kemoasio_tool {
namespace {

// The build step: the records of the plan, attached in its order.
Opened buildStream(const StreamPlan& plan) {
    Opened opened;
    opened.deviceText = plan.deviceText;
    opened.monoSide = plan.monoSide;
    opened.stream = std::make_unique<DeviceStream>(plan.deviceText, plan.src, plan.dest, plan.deviceRate);
    for (const auto& p : plan.inputs) opened.inputs.push_back(&opened.stream->addInput(p.chans, p.label));
    for (const auto& p : plan.outputs) opened.outputs.push_back(&opened.stream->addOutput(p.chans, p.label));
    if (plan.modelId)
        opened.stream->openKnown(*plan.modelId);
    else
        opened.stream->openGeneric(plan.setup);
    return opened;
}

}  // namespace

int outputChannelsFor(const Needs& needs, size_t inputPairs) {
    return needs.outputChannels + (needs.monitorInputs ? 2 * static_cast<int>(inputPairs) : 0);
}

std::string monitorNeed(const Needs& needs, size_t inputPairs) {
    if (!needs.monitorInputs) return "";
    return "--monitor plays each of the " + counted(static_cast<long long>(inputPairs), "input pair") +
           " on an output pair" +
           (needs.outputChannels > 0 ? ", after the " + counted(needs.outputChannels, "channel") + " of --play" : "") +
           ": ";
}

Opened openChoice(Session& session, const DeviceChoice& choice, const Needs& needs) {
    if (!choice.model.empty() && choice.device) throw usageError("choose either --model or --device, not both");
    if (!choice.model.empty()) return buildStream(planModelStream(session, choice, needs));
    if (choice.device) return buildStream(planGenericStream(session, choice, needs));
    // With one device there is nothing to choose: it is served as a generic device.
    if (session.listedDevices() == 1) {
        DeviceChoice only = choice;
        only.device = "1";
        return buildStream(planGenericStream(session, only, needs));
    }
    throw usageError("name the device: --model MODEL (" + modelKeys() + ") or --device N (" +
                     std::to_string(session.listedDevices()) + " devices; 'kemoasio devices' lists them)");
}

}  // namespace kemoasio_tool
