// The estimate calibration table mounts here; until it is built this renders nothing.
export function CalibrationPanel() {
  return null;
}
