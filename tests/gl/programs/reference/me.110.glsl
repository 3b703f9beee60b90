varying vec4 v_color;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
void main()
{
	v_color = gl_Color;
	v_eye_normal = gl_NormalMatrix*gl_Normal;
	vec4 eye_vertex = gl_ModelViewMatrix*gl_Vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	gl_Position = gl_ProjectionMatrix*eye_vertex;
}
//// fragment
uniform float reflectivity;
uniform mat3 env_eye_matrix;
uniform samplerCube environment;
varying vec4 v_color;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
void main()
{
	gl_FragColor = vec4(v_color.rgb+(textureCube(environment, (env_eye_matrix*reflect(v_eye_incident_dir, normalize(v_eye_normal)))).rgb*reflectivity), v_color.a);
}
