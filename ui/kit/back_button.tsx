import { useNavigate } from "react-router";
import { ArrowLeft } from "lucide-react";
import { Button } from "./button";

// The page header's way back to the workspace.
export function BackButton() {
  const navigate = useNavigate();
  return (
    <Button variant="ghost" size="sm" onClick={() => void navigate("/")}>
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      Back
    </Button>
  );
}
