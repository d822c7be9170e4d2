/*
 * Turns a failed open into advice for the operator: the error is sorted into a problem, the
 * problem is mapped to advice, and for a busy port the holding process is looked up.
 */
#include "operations/PortAdvice.h"

namespace vedla {
namespace {

PortAdvice AdviceFor(PortProblem problem, int error) {
    switch (problem) {
        case PortProblem::None:
            return PortAdvice::None;
        case PortProblem::BadSpeed:
            return PortAdvice::ChooseAnotherSpeed;
        case PortProblem::NoDevice:
            return PortAdvice::CheckCableAndPort;
        case PortProblem::NoPermission:
            return PortAdvice::JoinSerialGroup;
        case PortProblem::Busy:
            return PortAdvice::InUse;
        case PortProblem::NotSerial:
            return PortAdvice::NotSerial;
        case PortProblem::Other:
            break;
    }
    // With an errno there is system text to show; with 0 only the result code is left.
    return error != 0 ? PortAdvice::SystemWords : PortAdvice::ResultOnly;
}

}  // namespace

PortFailure AdviseOnPortError(const PortError &error) {
    PortFailure failure;
    failure.problem = PortProblemOf(error);
    failure.advice = AdviceFor(failure.problem, error.error);
    failure.path = error.path;
    failure.error = error.error;
    // A std::string must not be built from a null pointer.
    failure.call = error.call != nullptr ? error.call : "";
    if (failure.advice == PortAdvice::InUse) {
        PortHolder holder;
        // InUse stands when no holder is found, so NameHolder comes only with `holder` filled.
        if (FindPortHolder(error.path, &holder)) {
            failure.holder = holder;
            failure.advice = PortAdvice::NameHolder;
        }
    }
    return failure;
}

}  // namespace vedla
