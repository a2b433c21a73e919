// The protocol window's operations that its panes call: every button of the
// step chooser, the step editors and the main pane, and the step tree's
// notifications, reach the window through this interface. The protocol
// window implements it; the panes hold a non-owning pointer to it (`frame`)
// and keep no protocol data of their own.
#pragma once

class CFrmProt {
public:
    virtual ~CFrmProt() = default;

    // Step chooser: open the editor of a new step of that kind (when the
    // insertion rules allow one) with its default values.
    virtual void InsertTempStep() = 0;
    virtual void InsertGradStep() = 0;
    virtual void InsertMCStep() = 0;
    virtual void InsertGotoStep() = 0;
    // Step chooser "Plate Read": a plate read at the insertion line.
    virtual void InsertPlateReadStep() = 0;

    // Editor panes' Insert (or Replace): check the pane's fields and insert
    // or replace the step.
    virtual void ApplyTempStep() = 0;
    virtual void ApplyGradStep() = 0;
    virtual void ApplyMCStep() = 0;
    virtual void ApplyGotoStep() = 0;

    // The step tree's selection changed: the selected item's data becomes
    // the insertion line.
    virtual void OnStepSelected() = 0;
    // "Edit Step" or a double click in the tree.
    virtual void EditSelectedStep() = 0;
    // "Delete Step", or Delete or Backspace in the tree.
    virtual void DeleteStep() = 0;
    // Editor panes' Cancel.
    virtual void CancelStepEdit() = 0;

    // Main pane: "Edit..." (control method and lid), OK and Cancel.
    virtual void EditModes() = 0;
    virtual void AcceptProtocol() = 0;
    virtual void CancelProtocol() = 0;
};
