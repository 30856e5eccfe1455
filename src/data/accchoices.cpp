/*
 * Lists the access levels each rights control offers. Only a detail right's first choice, its
 * default, differs between a user and a group.
 */
#include "accchoices.h"

TAcc DetAccDefault(bool AUser) { return AUser ? aAsGroup : aNoAcc; }

std::vector<TAcc> DetAccChoices(bool AUser) { return {DetAccDefault(AUser), aReadTable, aReadCard, aEdit, aFull}; }

std::vector<TAcc> NoOwnAccChoices() { return {aNoAcc, aReadTable, aReadCard, aEdit, aFull}; }

std::vector<TAcc> OwnAccChoices() { return {aNoAcc, aReadTable, aReadCard, aEdit, aFull, aDetail}; }
