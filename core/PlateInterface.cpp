/*
 * Forwards each call to the attached PlateSet and adds range checks that raise int 1 where the
 * plate would otherwise index without a check. Every per-well call goes through record, which
 * finds the dye's table by name and checks the well index, so reads and writes of a well fail
 * under the same rule. setWellInfo is the only call here that adds a dye to the plate: it does so
 * before writing the record.
 */
#include "core/PlateInterface.h"

#include "core/PlateSet.h"
#include "platform/DebugOutput.h"

int32_t PlateInterface::loadFile(const char* path)
{
    return plate_->loadFile(path);
}

int32_t PlateInterface::getWellCount() const
{
    return plate_->getWellCount();
}

int PlateInterface::getDyeCount() const
{
    return plate_->getDyeCount();
}

void PlateInterface::clear()
{
    plate_->clear();
}

int PlateInterface::maxDyesPerWell() const
{
    return plate_->maxDyesPerWell();
}

std::string PlateInterface::getStandardUnits() const
{
    return plate_->getStandardUnits();
}

void PlateInterface::setStandardUnits(const std::string& units)
{
    plate_->setStandardUnits(units);
}

std::string PlateInterface::getPlateName() const
{
    return plate_->getPlateName();
}

void PlateInterface::setPlateName(const std::string& name)
{
    plate_->setPlateName(name);
}

std::string PlateInterface::getDyeName(int i) const
{
    // The index is checked against the name list because PlateSet::getDyeName indexes that list
    // without a bound.
    if (i < 0 || i >= static_cast<int>(plate_->dyeNames().size()))
        throw 1;
    return plate_->getDyeName(i);
}

std::string PlateInterface::getDyeWellName(int i) const
{
    // A null table for i is reported as int 1 rather than dereferenced.
    const DyeWellTable* table = plate_->getTable(i);
    if (!table)
        throw 1;
    return table->getName();
}

int PlateInterface::findDye(const std::string& name) const
{
    return plate_->findDye(name);
}

bool PlateInterface::hasPassiveReference() const
{
    // Answers true at the first well of any dye table that holds a passive reference; a null table
    // is passed over by the inner loop's condition.
    for (int t = 0; t < plate_->tableCount(); ++t) {
        const DyeWellTable* table = plate_->getTable(t);
        for (int32_t w = 0; table && w < table->cellCount(); ++w)
            if (table->at(w).contents == DyeWell::PassiveRef)
                return true;
    }
    return false;
}

DyeWell& PlateInterface::record(int32_t well, const std::string& dye) const
{
    // An unknown dye and a well outside that table's cells both raise int 1. The returned
    // reference points into the plate's own table, so writes through it change the plate.
    DyeWellTable* table = plate_->findTable(dye);
    if (!table || well < 0 || well >= table->cellCount())
        throw 1;
    return table->at(well);
}

void PlateInterface::getWellInfo(int32_t well, const std::string& dye, DyeWell::WellContents& kind,
                                 std::string& label) const
{
    const DyeWell& r = record(well, dye);
    kind = r.contents;
    label = r.label;
}

DyeWell::WellContents PlateInterface::getWellContents(int32_t well, const std::string& dye) const
{
    return record(well, dye).contents;
}

std::string PlateInterface::getWellLabel(int32_t well, const std::string& dye) const
{
    return record(well, dye).label;
}

void PlateInterface::getWellQuantity(int32_t well, const std::string& dye, float& quantity, bool& flag) const
{
    // The flag is set true in every case; when record raises, neither output is written.
    quantity = record(well, dye).quantity;
    flag = true;
}

void PlateInterface::setWellQuantity(int32_t well, const std::string& dye, float quantity)
{
    record(well, dye).quantity = quantity;
}

void PlateInterface::setWellInfo(int32_t well, const std::string& dye, DyeWell::WellContents kind,
                                 const std::string& label)
{
    // Adding the dye first lets record below find the table when the plate accepts the dye, so
    // only a well outside the grid still raises.
    if (!plate_->findTable(dye)) {
        plate_->addDye(dye.c_str());
        kvplat::debugOutput(("added dye " + dye + "\n").c_str());
    }
    DyeWell& r = record(well, dye);
    r.label = label;
    r.contents = kind;
}
